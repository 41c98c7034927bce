#pragma once

#include <algorithm>
#include <chrono>
#include <cstdio>

// What the benchmarks share: a stopwatch, and one row of the table that scripts/bench prints.
namespace ulvermon::bench {

template <class Work>
double Milliseconds(Work&& work) {
  const auto start = std::chrono::steady_clock::now();
  work();
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

inline void Report(const char* name, double ms, double floorMs, double target) {
  const double ratio = ms / floorMs;
  std::printf("%-44s %10.3f %10.3f %7.2f %7.2f%s\n", name, ms, floorMs, ratio, target,
              ratio <= target ? "" : "  missed");
  std::fflush(stdout);
}

// Times `work` and `floor` in turns and reports the best of each, so that a busy moment on the machine favours neither.
template <class Work, class Floor>
void Compare(const char* name, double target, int rounds, Work&& work, Floor&& floor) {
  double ms = Milliseconds(work), floorMs = Milliseconds(floor);
  while (--rounds > 0) {
    ms = std::min(ms, Milliseconds(work));
    floorMs = std::min(floorMs, Milliseconds(floor));
  }
  Report(name, ms, floorMs, target);
}

}  // namespace ulvermon::bench
