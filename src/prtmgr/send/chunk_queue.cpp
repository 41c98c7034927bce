#include "prtmgr/send/chunk_queue.h"

namespace ulvermon {

std::vector<ChunkQueue::Cut> ChunkQueue::FindCuts(ByteView data, CCommandAnalyzer& analyzer) {
  std::vector<Cut> cuts;
  const auto cutAt = [&](size_t end, CommandKind kind) {
    if (end > (cuts.empty() ? 0 : cuts.back().end)) cuts.push_back({static_cast<uint32_t>(end), kind});
  };
  for (size_t position = 0; position < data.size();) {
    const Analysis command = analyzer.Analyze(data.subspan(position));
    if (command.kind == CommandKind::PageMark) cutAt(position, CommandKind::Plain);
    position += command.consumed;
    if (command.kind != CommandKind::Plain) cutAt(position, command.kind);
  }
  cutAt(data.size(), CommandKind::Plain);
  return cuts;
}

void ChunkQueue::AppendData(ByteView data, CCommandAnalyzer& analyzer) {
  if (!data.empty()) blocks_.push_back({ToBytes(data), FindCuts(data, analyzer)});
}

std::optional<Chunk> ChunkQueue::Current() const {
  if (current_.block == blocks_.size()) return std::nullopt;
  const Block& block = blocks_[current_.block];
  const Cut cut = block.cuts[current_.chunk];
  if (cut.kind == CommandKind::PageMark) return Chunk{cut.kind, {}};
  const size_t start = current_.chunk == 0 ? 0 : block.cuts[current_.chunk - 1].end;
  return Chunk{cut.kind, Slice(block.bytes, start, cut.end - start)};
}

void ChunkQueue::Advance() {
  if (++current_.chunk == blocks_[current_.block].cuts.size()) current_ = {.block = current_.block + 1};
}

void ChunkQueue::ConfirmPage() {
  for (; current_.block > 0; --current_.block) blocks_.pop_front();
  pageStart_ = current_;
}

void ChunkQueue::FreeChunks() {
  blocks_.clear();
  pageStart_ = current_ = {};
}

}  // namespace ulvermon
