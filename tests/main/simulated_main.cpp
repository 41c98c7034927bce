// The main of every test program that runs in the simulation: each test gets a world of its own.

#include <gmock/gmock.h>

#include <cstdio>
#include <cstdlib>

#include "sim/sim.h"

namespace ulvermon::sim {
namespace {

// The world is fresh for each test, but the library's process-wide objects are not: a test replays alone only from a
// process of its own, as ctest gives it.
class WorldForEachTest : public testing::EmptyTestEventListener {
  void OnTestStart(const testing::TestInfo& /*test*/) override {
    const char* seed = std::getenv("ULVERMON_SEED");
    Restart(seed ? std::strtoull(seed, nullptr, 10) : 1);
  }

  void OnTestEnd(const testing::TestInfo& test) override {
    Settle();
    EXPECT_THAT(RunningThreads(), testing::IsEmpty());
    const int before = testsBefore_++;
    if (!test.result()->Failed()) return;
    std::printf("Replay with ULVERMON_SEED=%lu and --gtest_filter=%s.%s\n", Seed(), test.test_suite_name(),
                test.name());
    if (before > 0) {
      std::printf("It ran after %d other test%s in this process, whose traces it may have met.\n", before,
                  before == 1 ? "" : "s");
    }
  }

  int testsBefore_ = 0;
};

}  // namespace
}  // namespace ulvermon::sim

int main(int argc, char** argv) {
  testing::InitGoogleMock(&argc, argv);
  testing::UnitTest::GetInstance()->listeners().Append(new ulvermon::sim::WorldForEachTest);
  return RUN_ALL_TESTS();
}
