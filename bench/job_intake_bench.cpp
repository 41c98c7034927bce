// Taking in a job: cutting its blocks into chunks and keeping them until the printer has confirmed them.

// clang-format off
#include <windows.h>
#include <psapi.h>
// clang-format on

#include <cstdlib>
#include <list>

#include "base/bytes.h"
#include "base/control_codes.h"
#include "prtmgr/send/chunk_queue.h"
#include "report.h"

namespace ulvermon {
namespace {

constexpr size_t kMiB = 1 << 20;
constexpr size_t kSpoolerBlock = 64 * 1024;

Bytes PagedJob(size_t pages) {
  Bytes job;
  for (size_t page = 0; page < pages; ++page) {
    Append(job, AsBytes("\x1B\x21\x08Table 12      4.50\n\x1D\x56\x31"));
    job.push_back(kPageMark);
  }
  return job;
}

// Bands of 64 bytes by 256 rows, whose dots all look like page marks.
Bytes RasterJob(size_t size) {
  constexpr uint8_t kBandHeader[] = {0x1D, 0x76, 0x30, 0x00, 64, 0, 0, 1};
  constexpr size_t kBandSize = sizeof(kBandHeader) + 64 * 256;
  Bytes job(size, kPageMark);
  for (size_t at = 0; at + sizeof(kBandHeader) <= size; at += kBandSize) {
    CopyBytes(MutableByteView(job).subspan(at), kBandHeader);
  }
  return job;
}

ChunkQueue TakeIn(ByteView job) {
  CCommandAnalyzer analyzer;
  ChunkQueue chunks;
  for (size_t at = 0; at < job.size(); at += kSpoolerBlock) chunks.AppendData(Slice(job, at, kSpoolerBlock), analyzer);
  return chunks;
}

void CopyToFreshMemory(ByteView job) {
  const Bytes copy = ToBytes(job);
  asm volatile("" : : "r"(copy.data()) : "memory");  // so that the copy is really made
}

PROCESS_MEMORY_COUNTERS Memory() {
  PROCESS_MEMORY_COUNTERS counters{};
  if (!GetProcessMemoryInfo(GetCurrentProcess(), &counters, sizeof(counters))) std::abort();
  return counters;
}

// Runs first, while the process's peak is still its present size.
void ReportPeakMemory(ByteView job) {
  const size_t before = Memory().WorkingSetSize;
  TakeIn(job);
  const auto grown = static_cast<double>(Memory().PeakWorkingSetSize - before);
  bench::Report("job intake: peak memory / job size", grown / kMiB, static_cast<double>(job.size()) / kMiB, 1.2, "MiB");
}

void Run() {
  const Bytes raster = RasterJob(64 * kMiB);
  ReportPeakMemory(raster);
  bench::Compare(
      "job intake: 64 MiB raster / plain copy", 3.0, 7, [&] { TakeIn(raster); }, [&] { CopyToFreshMemory(raster); });

  const Bytes manyPages = PagedJob(100'000);
  const Bytes fewerPages = PagedJob(25'000);
  // Nothing is freed between the rounds, or the heap would serve the smaller job alone from pages it has kept warm.
  std::list<ChunkQueue> kept;
  bench::Compare(
      "job intake: 100,000 pages / 25,000", 4.5, 15, [&] { kept.push_back(TakeIn(manyPages)); },
      [&] { kept.push_back(TakeIn(fewerPages)); });
}

}  // namespace
}  // namespace ulvermon

int main() { ulvermon::Run(); }
