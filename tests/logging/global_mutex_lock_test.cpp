#include "logging/global_mutex_lock.h"

#include <gmock/gmock.h>

#include "base/text.h"
#include "fakes/log_mutex_holder.h"
#include "fakes/log_reader.h"
#include "logging/log_file.h"
#include "platform/clock.h"
#include "platform/thread.h"
#include "sim/named_mutex.h"
#include "sim/sim.h"

namespace ulvermon {
namespace {

constexpr char16_t kLogMutex[] = u"Global\\{3C9E5A21-7B04-4D6F-9A18-E2F05B7C4D93}";
constexpr uint32_t kBound = CGlobalMutexLock::kLongestWaitMs;

class HeldMutex : public testing::Test {
 protected:
  uint64_t TimeToWrite(const char16_t* message) {
    const uint64_t start = sim::Now();
    EXPECT_EQ(log_.Write({}, message, {}), LogResult::Ok) << ToUtf8(message);
    return sim::Now() - start;
  }

  fakes::LogMutexHolder other_;
  CLogFile log_;
};

TEST_F(HeldMutex, OneWaitAtMostWhileItIsKeptAndTheNextHoldWaitsAgain) {
  ASSERT_TRUE(log_.Open(u"L"));
  other_.Take();
  EXPECT_EQ(TimeToWrite(u"first"), kBound);
  EXPECT_EQ(TimeToWrite(u"second"), 0U);
  EXPECT_EQ(TimeToWrite(u"third"), 0U);
  other_.LetGo();
  EXPECT_EQ(TimeToWrite(u"had again"), 0U);
  platform::Delay(CGlobalMutexLock::kWaitPeriodMs);
  other_.Take(kBound / 2);
  EXPECT_EQ(TimeToWrite(u"waited for"), kBound / 2);
  other_.Take(2 * kBound);
  EXPECT_EQ(TimeToWrite(u"what this period leaves"), kBound / 2);
  EXPECT_EQ(TimeToWrite(u"tried"), 0U);
  platform::Delay(CGlobalMutexLock::kWaitPeriodMs);
  other_.Take(2 * kBound);
  EXPECT_EQ(TimeToWrite(u"past the bound"), kBound);
  EXPECT_THAT(fakes::LoggedMessages(), testing::ElementsAre("first", "second", "third", "had again", "waited for",
                                                            "what this period leaves", "tried", "past the bound"));
}

// A line every 10 ms for some periods: whatever the holder does, the mutex takes at most a tenth of the time. Last, a
// tick count that moves in steps of 16 ms, as a system's may, and a holder that keeps the mutex from just after one
// step to just before the next: the count shows each wait that it holds up as none.
TEST_F(HeldMutex, AnyHolderCostsATenthOfTheTimeAtMost) {
  constexpr uint32_t kForever = kInfinite;
  constexpr uint32_t kBetweenTicks = 0;
  for (const uint32_t holdMs : {5U, 50U, 95U, 150U, kForever, kBetweenTicks}) {
    CLogFile log;
    ASSERT_TRUE(log.Open(u"L"));
    fakes::LogMutexHolder holder;
    if (holdMs == kBetweenTicks) {
      sim::State<sim::Machine>().tickStepMs = 16;
      holder.TakeBetweenTicks(14);
    } else {
      holder.TakeInTurns(holdMs);
    }
    const uint64_t start = sim::Now();
    uint64_t waited = 0;
    for (int line = 0; line < 500; ++line) {
      const uint64_t before = sim::Now();
      EXPECT_EQ(log.Write({}, u"line", {}), LogResult::Ok);
      waited += sim::Now() - before;
      platform::Delay(10);
    }
    // The period that the run ends in may have had its whole share.
    EXPECT_LE(waited, (sim::Now() - start) / 10 + kBound) << holdMs << " ms at a time";
  }
}

// The share is of any period, and not only of each period that follows a wait: a holder that sets in just before such
// a period ends would have that period's share and the next one's within a moment.
TEST_F(HeldMutex, NoPeriodHoldsMoreThanOneShare) {
  ASSERT_TRUE(log_.Open(u"L"));
  other_.Take(1);
  EXPECT_EQ(TimeToWrite(u"waited a moment"), 1U);
  platform::Delay(CGlobalMutexLock::kWaitPeriodMs - 2 * kBound);
  other_.TakeInTurns(kBound - 5);
  const uint64_t start = sim::Now();
  uint64_t waited = 0;
  while (sim::Now() - start < CGlobalMutexLock::kWaitPeriodMs - 1) {
    waited += TimeToWrite(u"line");
    platform::Delay(10);
  }
  EXPECT_LE(waited, kBound);
}

// The test's thread serves a client, as the first to log may: the mutex must still be the spooler's.
TEST(LogMutex, IsMadeAsTheSpooler) {
  const CLogFile log;
  EXPECT_TRUE(sim::NamedMutexMadeAsSpooler(kLogMutex));
}

// Closing runs at unload under the loader's lock, so it must not wait even while the mutex counts as present.
TEST_F(HeldMutex, CloseNeverWaits) {
  ASSERT_TRUE(log_.Open(u"L"));
  EXPECT_EQ(TimeToWrite(u"line"), 0U);
  other_.Take();
  const uint64_t start = sim::Now();
  EXPECT_TRUE(log_.Close());
  EXPECT_EQ(sim::Now(), start);
}

}  // namespace
}  // namespace ulvermon
