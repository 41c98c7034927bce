#include "prtmgr/send/chunk_queue.h"

namespace ulvermon {

CChunkQueue::Block::Block(ByteView data, CCommandAnalyzer& analyzer) : bytes(ToBytes(data)) {
  ByteView rest = bytes;
  size_t runLength = 0;
  while (runLength < rest.size()) {
    const Analysis command = analyzer.Analyze(rest.subspan(runLength));
    runLength += command.consumed;
    if (command.kind == CommandKind::Plain) continue;

    if (command.kind == CommandKind::PageMark) {
      AddRun(CommandKind::Plain, rest.first(runLength - 1));
      chunks.push_back({CommandKind::PageMark, {}});
    } else {
      AddRun(command.kind, rest.first(runLength));
    }
    rest = rest.subspan(runLength);
    runLength = 0;
  }
  AddRun(CommandKind::Plain, rest);
}

void CChunkQueue::Block::AddRun(CommandKind kind, ByteView run) {
  if (!run.empty()) chunks.push_back({kind, run});
}

void CChunkQueue::AppendData(ByteView data, CCommandAnalyzer& analyzer) {
  if (!data.empty()) blocks_.emplace_back(data, analyzer);
}

const Chunk* CChunkQueue::Current() const {
  return current_.block < blocks_.size() ? &blocks_[current_.block].chunks[current_.chunk] : nullptr;
}

void CChunkQueue::Advance() {
  if (++current_.chunk == blocks_[current_.block].chunks.size()) current_ = {.block = current_.block + 1};
}

void CChunkQueue::ConfirmPage() {
  for (; current_.block > 0; --current_.block) blocks_.pop_front();
  pageStart_ = current_;
}

void CChunkQueue::FreeChunks() {
  blocks_.clear();
  pageStart_ = current_ = {};
}

}  // namespace ulvermon
