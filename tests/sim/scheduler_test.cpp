/*
 * Tests the simulator itself: a seed must fix how two threads interleave, virtual time must be
 * exact across the tick wrap, and a planted deadlock must end the process with a report, as must a
 * planted race under ThreadSanitizer.
 */
#include <gmock/gmock.h>

#include <cstdlib>
#include <set>

#include "platform/clock.h"
#include "platform/lock.h"
#include "platform/thread.h"
#include "sim/sim.h"

namespace ulvermon::sim {
namespace {

using platform::Lock;
using platform::Locked;
using platform::Thread;

void RunBoth(const std::function<void()>& left, const std::function<void()>& right) {
  Thread first, second;
  ASSERT_TRUE(first.Start("left", left) && second.Start("right", right));
}

std::string OrderOfTurns(uint64_t seed) {
  Restart(seed);
  Lock lock;
  std::string order;
  const auto writer = [&](char letter) {
    return [&, letter] {
      for (int i = 0; i < 30; ++i) {
        Locked held(lock);
        order += letter;
      }
    };
  };
  RunBoth(writer('a'), writer('b'));
  return order;
}

TEST(Scheduler, ASeedDecidesTheOrderOfThreads) {
  std::set<std::string> orders;
  for (uint64_t seed = 1; seed <= 10; ++seed) {
    EXPECT_EQ(OrderOfTurns(seed), OrderOfTurns(seed));
    orders.insert(OrderOfTurns(seed));
  }
  // Seeds may share an order, so this asks only for more than five different ones among ten.
  EXPECT_GT(orders.size(), 5u);
}

TEST(Scheduler, TimeIsExactAndTicksWrap) {
  Restart(Seed(), 0xFFFFFFFF - 999);
  const Deadline deadline = platform::DeadlineIn(1000);  // lands on tick 0
  platform::Delay(999);
  EXPECT_FALSE(deadline.Reached(platform::Ticks()));
  platform::Delay(1);
  EXPECT_EQ(platform::Ticks(), 0u);
  EXPECT_TRUE(deadline.Reached(platform::Ticks()));
  EXPECT_FALSE(platform::Event().Wait(150'000));
  // The delays' 1000 ms plus the 150'000 ms wait that timed out, counted from the world's start
  // whatever the first tick.
  EXPECT_EQ(Now(), 151'000u);
}

class SchedulerDeathTest : public testing::Test {
  void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

TEST_F(SchedulerDeathTest, APlantedDeadlockNamesItsThreads) {
  Lock a, b;
  const auto takeBoth = [](Lock& outer, Lock& inner) {
    Locked first(outer);
    // The clock moves only when every thread waits, so both threads hold their outer lock before
    // either asks for its inner one.
    platform::Delay(1);
    Locked second(inner);
  };
  EXPECT_DEATH(RunBoth([&] { takeBoth(a, b); }, [&] { takeBoth(b, a); }),
               "deadlock.*left waits for a lock.*right waits for a lock");
}

#ifdef __SANITIZE_THREAD__
TEST_F(SchedulerDeathTest, APlantedRaceIsReported) {
  int shared = 0;
  const auto unguarded = [&] {
    platform::Delay(1);
    ++shared;
  };
  // Without a race the child exits with 0, which does not count as a death, and the test fails.
  EXPECT_DEATH((RunBoth(unguarded, unguarded), std::exit(0)), "data race");
}
#endif

}  // namespace
}  // namespace ulvermon::sim
