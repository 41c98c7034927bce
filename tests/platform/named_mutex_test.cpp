#include "platform/named_mutex.h"

#include <gtest/gtest.h>

#include "platform/clock.h"
#include "platform/thread.h"

namespace ulvermon::platform {
namespace {

using Wait = NamedMutex::Wait;

constexpr char16_t kName[] = u"Global\\named_mutex_test";
constexpr uint32_t kShortWait = 50;

TEST(NamedMutex, KeepsOutOthersOfTheSameNameUntilTheLastRelease) {
  NamedMutex mine(kName);
  ASSERT_EQ(mine.Acquire(kInfinite), Wait::Acquired);
  ASSERT_EQ(mine.Acquire(0), Wait::Acquired);

  Event waiting;
  Thread other;
  ASSERT_TRUE(other.Start("other", [&waiting] {
    NamedMutex unrelated(u"Global\\named_mutex_test_2");
    EXPECT_EQ(unrelated.Acquire(0), Wait::Acquired);
    EXPECT_TRUE(unrelated.Release());
    NamedMutex theirs(kName);
    EXPECT_FALSE(theirs.Release());
    EXPECT_EQ(theirs.Acquire(0), Wait::TimedOut);
    const uint32_t start = Ticks();
    EXPECT_EQ(theirs.Acquire(kShortWait), Wait::TimedOut);
    EXPECT_GE(Ticks() - start, kShortWait);
    EXPECT_FALSE(theirs.Release());
    waiting.Set();
    EXPECT_EQ(theirs.Acquire(kInfinite), Wait::Acquired);
    EXPECT_TRUE(theirs.Release());
  }));
  EXPECT_TRUE(waiting.Wait(10'000));
  EXPECT_TRUE(mine.Release());
  EXPECT_FALSE(other.Join(100));
  EXPECT_TRUE(mine.Release());
  EXPECT_TRUE(other.Join(10'000));
  EXPECT_FALSE(mine.Release());
}

}  // namespace
}  // namespace ulvermon::platform
