#include "platform/named_mutex.h"

#include <gtest/gtest.h>

#include "platform/thread.h"

namespace ulvermon::platform {
namespace {

constexpr char16_t kName[] = u"Global\\named_mutex_test";

TEST(NamedMutex, KeepsOutOthersOfTheSameNameUntilTheLastRelease) {
  NamedMutex mine(kName);
  ASSERT_TRUE(mine.Acquire() && mine.Acquire());

  Event waiting;
  Thread other;
  ASSERT_TRUE(other.Start("other", [&waiting] {
    NamedMutex unrelated(u"Global\\named_mutex_test_2");
    EXPECT_TRUE(unrelated.Acquire() && unrelated.Release());
    NamedMutex theirs(kName);
    EXPECT_FALSE(theirs.Release());
    waiting.Set();
    EXPECT_TRUE(theirs.Acquire() && theirs.Release());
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
