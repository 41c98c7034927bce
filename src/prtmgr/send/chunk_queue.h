#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <vector>

#include "base/bytes.h"
#include "prtmgr/send/command_analyzer.h"

namespace ulvermon {

// A unit of writing. A page mark has no bytes; an insertion chunk ends with the command that asks for the sheet.
struct Chunk {
  CommandKind kind;
  ByteView bytes;  // owned by the queue
};

// The data of one send, from the first page that the printer has not confirmed, and the place that the sender has
// reached in it. Places are indices, so they stay right when they lie past the last chunk and more data arrives.
// Not locked: the send queue's lock guards it.
class ChunkQueue {
 public:
  // Keeps a copy of the block, cut at its page marks and insertion commands.
  void AppendData(ByteView data, CCommandAnalyzer& analyzer);

  // The chunk to send next, or nothing when there is none yet. Appending does not move its bytes.
  std::optional<Chunk> Current() const;
  void Advance();

  // The current chunk becomes the page start, and the blocks before it are freed.
  void ConfirmPage();
  void RewindToPageStart() { current_ = pageStart_; }
  // True where nothing of the page that comes next has been sent yet.
  bool AtPageStart() const { return current_ == pageStart_; }
  void FreeChunks();

 private:
  // Where a chunk ends in its block; it starts where the one before it ends. The spooler counts a block in 32 bits.
  struct Cut {
    uint32_t end;
    CommandKind kind;
  };

  // One copy for all the chunks of a block: an allocation for each page makes a long job slow.
  struct Block {
    Bytes bytes;
    std::vector<Cut> cuts;  // never empty
  };

  struct Place {
    size_t block = 0;
    size_t chunk = 0;

    bool operator==(const Place&) const = default;
  };

  static std::vector<Cut> FindCuts(ByteView data, CCommandAnalyzer& analyzer);

  std::deque<Block> blocks_;
  Place pageStart_;
  Place current_;
};

}  // namespace ulvermon
