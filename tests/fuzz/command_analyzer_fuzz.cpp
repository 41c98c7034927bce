// For any job, cut into blocks anywhere, the bytes queued are the job's bytes less its page marks, and the marks and
// insertion points are the same as for the job in one piece.

#include <algorithm>
#include <cstdlib>
#include <utility>
#include <vector>

#include "base/bytes.h"
#include "base/control_codes.h"
#include "prtmgr/send/chunk_queue.h"

namespace ulvermon {
namespace {

struct Queued {
  Bytes withMarksPutBack;
  std::vector<std::pair<size_t, CommandKind>> stops;

  bool operator==(const Queued&) const = default;
};

void Require(bool holds) {
  if (!holds) std::abort();
}

// The block sizes are used in turn, again and again.
Queued Queue(ByteView job, const std::vector<size_t>& blockSizes) {
  CCommandAnalyzer analyzer;
  ChunkQueue chunks;
  for (size_t at = 0, turn = 0; at < job.size(); ++turn) {
    const ByteView block = Slice(job, at, blockSizes[turn % blockSizes.size()]);
    chunks.AppendData(block, analyzer);
    at += block.size();
  }

  Queued queued;
  for (; const auto chunk = chunks.Current(); chunks.Advance()) {
    const bool isMark = chunk->kind == CommandKind::PageMark;
    Require(chunk->bytes.empty() == isMark);
    Append(queued.withMarksPutBack, isMark ? ImageOf(kPageMark) : chunk->bytes);
    if (chunk->kind != CommandKind::Plain) queued.stops.emplace_back(queued.withMarksPutBack.size(), chunk->kind);
  }
  return queued;
}

void Check(ByteView input) {
  constexpr size_t kCutBytes = 3;
  const ByteView job = Slice(input, kCutBytes);
  std::vector<size_t> blockSizes;
  for (size_t i = 0; i < kCutBytes; ++i) blockSizes.push_back(1 + ByteAt(input, i));

  const Queued whole = Queue(job, {SIZE_MAX});
  Require(std::ranges::equal(whole.withMarksPutBack, job));
  Require(Queue(job, blockSizes) == whole);
  Require(Queue(job, {1}) == whole);
}

}  // namespace
}  // namespace ulvermon

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  ulvermon::Check({data, size});
  return 0;
}
