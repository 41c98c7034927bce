#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <span>
#include <vector>

#include "prtmgr/send/command_analyzer.h"

namespace ulvermon {

// A unit of writing. A page mark has no bytes; an insertion chunk ends with the command that asks for the sheet.
struct Chunk {
  CommandKind kind;
  std::vector<uint8_t> bytes;
};

// The data of one send, from the start of the first page that the printer has not confirmed, and the place the
// sender has reached in it. The page start is the front of the queue and the place is an index, so both stay right
// when they lie past the last chunk and more data arrives. Not locked: its record's lock guards it.
class CChunkQueue {
 public:
  // Cuts a block at its page marks and insertion commands, and keeps a copy of everything but the marks.
  void AppendData(std::span<const uint8_t> block, CCommandAnalyzer& analyzer);

  // The chunk to send next, or null when there is none yet. Appending does not move it.
  const Chunk* Current() const { return position_ < chunks_.size() ? &chunks_[position_] : nullptr; }
  void Advance() { ++position_; }

  // Frees everything before the current chunk, which becomes the page start.
  void ConfirmPage();
  void RewindToPageStart() { position_ = 0; }
  void FreeChunks();

 private:
  void AddRun(CommandKind kind, std::span<const uint8_t> run);

  std::deque<Chunk> chunks_;
  size_t position_ = 0;
};

}  // namespace ulvermon
