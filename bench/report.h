#pragma once

#include <algorithm>
#include <chrono>
#include <cstdio>

// What the benchmarks share: a stopwatch, and one row of the table that scripts/bench prints.
//
// A row is a line of five fields split by tabs: the benchmark, its measured figure, its floor, the target (the
// greatest ratio of the two that meets it) and their unit. The script lays out the rows of every program as one table
// and judges each against its target, so a program prints nothing else on its output.
namespace ulvermon::bench {

template <class Work>
double Milliseconds(Work&& work) {
  const auto start = std::chrono::steady_clock::now();
  work();
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

inline void Report(const char* name, double measured, double floor, double target, const char* unit = "ms") {
  std::printf("%s\t%.3f\t%.3f\t%.2f\t%s\n", name, measured, floor, target, unit);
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
