#include <regex>

#include "logging/global_mutex_lock.h"
#include "monitor_fixture.h"
#include "platform/event.h"
#include "platform/named_mutex.h"

namespace ulvermon {
namespace {

constexpr char16_t kLogMutex[] = u"Global\\{3C9E5A21-7B04-4D6F-9A18-E2F05B7C4D93}";

// Any account of the till may take the log's mutex. Here another process does, and keeps it until the test ends.
class HeldLogMutex : public MonitorTest {
 protected:
  // The process's one log may have spent this second's share of waiting in an earlier test.
  HeldLogMutex() { platform::Delay(CGlobalMutexLock::kWaitPeriodMs); }

  ~HeldLogMutex() override {
    letGo_.Set();
    EXPECT_TRUE(holder_.Join());
  }

  void TakeTheMutex() {
    ASSERT_TRUE(holder_.Start("other process", [this] {
      platform::NamedMutex mutex(kLogMutex);
      ASSERT_EQ(mutex.Acquire(0), platform::NamedMutex::Wait::Acquired);
      taken_.Set();
      letGo_.Wait();
      mutex.Release();
    }));
    ASSERT_TRUE(taken_.Wait());
  }

  // Keeps it `holdMs` at a time, lets go and at once asks again, which passes it to a waiter in between.
  void HoldItInTurns(uint32_t holdMs) {
    ASSERT_TRUE(holder_.Start("other process", [this, holdMs] {
      platform::NamedMutex mutex(kLogMutex);
      while (mutex.Acquire(kInfinite) == platform::NamedMutex::Wait::Acquired) {
        taken_.Set();
        const bool toldToGo = letGo_.Wait(holdMs);
        mutex.Release();
        if (toldToGo) return;
      }
    }));
    ASSERT_TRUE(taken_.Wait());
  }

  static void ExpectEveryLineWhole() {
    const std::regex shape(R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3} KRX5  \[[0-9A-F]{8}\] [^\r\n]*)");
    const std::vector<std::string> lines = fakes::LoggedLines();
    EXPECT_FALSE(lines.empty());
    for (const std::string& line : lines) EXPECT_TRUE(std::regex_match(line, shape)) << line;
  }

 private:
  platform::Event taken_;
  platform::Event letGo_;
  platform::Thread holder_;
};

TEST_F(HeldLogMutex, ReceiptsKeepThePrintersPaceAndAreLogged) {
  TakeTheMutex();
  const uint64_t start = sim::Now();
  Open();
  for (uint32_t job = 1; job <= 3; ++job) Print(job, std::to_string(job));
  ASSERT_TRUE(sim::RunUntil([&] { return below_.JobsPrinted() == 3; }));
  Close();
  // 300 ms without the other process, at the printer's pace: the mutex costs one wait in all.
  EXPECT_EQ(sim::Now() - start, 300 + CGlobalMutexLock::kLongestWaitMs);
  EXPECT_EQ(Paper(), "123");
  EXPECT_TRUE(WasLogged("-- LM::ClosePrintJob(3, TRUE)"));
  EXPECT_TRUE(WasLogged("<- QxLmClosePort"));
  ExpectEveryLineWhole();
}

class HeldLogMutexInTurns : public HeldLogMutex, public testing::WithParamInterface<uint32_t> {};

// Each wait ends with the mutex, so it is never away; yet waiting for it on every line would stall the printer.
TEST_P(HeldLogMutexInTurns, ReceiptsPayOneWaitAtMost) {
  HoldItInTurns(GetParam());
  const uint64_t start = sim::Now();
  Open();
  for (uint32_t job = 1; job <= 3; ++job) Print(job, std::to_string(job));
  ASSERT_TRUE(sim::RunUntil([&] { return below_.JobsPrinted() == 3; }));
  Close();
  EXPECT_LE(sim::Now() - start, 300 + CGlobalMutexLock::kLongestWaitMs);
  EXPECT_EQ(Paper(), "123");
  EXPECT_TRUE(WasLogged("<- QxLmClosePort"));
  ExpectEveryLineWhole();
}

INSTANTIATE_TEST_SUITE_P(HoldMs, HeldLogMutexInTurns, testing::Values(50U, 95U));

// At unload the log is closed inside the loader's lock, where a wait would hold up every library of the process.
TEST_F(HeldLogMutex, TheUnloadDoesNotWaitForIt) {
  Open();
  Print(1);
  Close();
  TakeTheMutex();
  const uint64_t start = sim::Now();
  OnProcessDetach();
  EXPECT_EQ(sim::Now(), start);
}

}  // namespace
}  // namespace ulvermon
