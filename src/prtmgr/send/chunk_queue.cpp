#include "prtmgr/send/chunk_queue.h"

namespace ulvermon {

void CChunkQueue::AppendData(std::span<const uint8_t> block, CCommandAnalyzer& analyzer) {
  size_t runLength = 0;
  while (runLength < block.size()) {
    const Analysis command = analyzer.Analyze(block.subspan(runLength));
    runLength += command.consumed;
    if (command.kind == CommandKind::Plain) continue;

    if (command.kind == CommandKind::PageMark) {
      AddRun(CommandKind::Plain, block.first(runLength - 1));
      chunks_.push_back({CommandKind::PageMark, {}});
    } else {
      AddRun(command.kind, block.first(runLength));
    }
    block = block.subspan(runLength);
    runLength = 0;
  }
  AddRun(CommandKind::Plain, block);
}

void CChunkQueue::ConfirmPage() {
  for (; position_ > 0; --position_) chunks_.pop_front();
}

void CChunkQueue::FreeChunks() {
  chunks_.clear();
  position_ = 0;
}

void CChunkQueue::AddRun(CommandKind kind, std::span<const uint8_t> run) {
  if (!run.empty()) chunks_.push_back({kind, {run.begin(), run.end()}});
}

}  // namespace ulvermon
