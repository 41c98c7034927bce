#include <regex>

#include "fakes/log_mutex_holder.h"
#include "logging/global_mutex_lock.h"
#include "logging/log.h"
#include "monitor_fixture.h"

namespace ulvermon {
namespace {

class HeldLogMutex : public MonitorTest {
 protected:
  // The process's one log may have found the mutex away in an earlier test, or spent a share of waiting that seems
  // to be this period's, as each world's clock starts at the same tick. A line while the mutex is free, and a period
  // gone, leave it as a fresh log.
  HeldLogMutex() {
    {
      const CLogFrontUser user;
      WriteLog(kLogTrace, u"-- the mutex is free");
    }
    platform::Delay(CGlobalMutexLock::kWaitPeriodMs);
  }

  // Any account of the till may take the log's mutex, and keep it until the test ends.
  fakes::LogMutexHolder holder_;

  static void ExpectEveryLineWhole() {
    const std::regex shape(R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3} KRX5  \[[0-9A-F]{8}\] [^\r\n]*)");
    const std::vector<std::string> lines = fakes::LoggedLines();
    EXPECT_FALSE(lines.empty());
    for (const std::string& line : lines) EXPECT_TRUE(std::regex_match(line, shape)) << line;
  }
};

// Held for ever (0), or in turns of some milliseconds: each wait then ends with the mutex, so it is never away, yet
// waiting for it on every line would stall the printer.
class HeldLogMutexFor : public HeldLogMutex, public testing::WithParamInterface<uint32_t> {};

TEST_P(HeldLogMutexFor, ReceiptsKeepThePrintersPaceAndAreLogged) {
  if (GetParam() == 0) {
    holder_.Take();
  } else {
    holder_.TakeInTurns(GetParam());
  }
  const uint64_t start = sim::Now();
  Open();
  for (uint32_t job = 1; job <= 3; ++job) Print(job, std::to_string(job));
  ASSERT_TRUE(sim::RunUntil([&] { return below_.JobsPrinted() == 3; }));
  Close();
  // 300 ms without the other process, at the printer's pace: the mutex costs one wait's worth in all, and that is
  // small beside the job, a quarter of its time at most.
  const uint64_t took = sim::Now() - start;
  EXPECT_EQ(took, 300 + CGlobalMutexLock::kLongestWaitMs);
  EXPECT_LE(took, 300 * 5 / 4);
  EXPECT_EQ(Paper(), "123");
  EXPECT_TRUE(WasLogged("-- LM::ClosePrintJob(3, TRUE)"));
  EXPECT_TRUE(WasLogged("<- QxLmClosePort"));
  ExpectEveryLineWhole();
}

INSTANTIATE_TEST_SUITE_P(Ms, HeldLogMutexFor, testing::Values(0U, 50U, 95U));

// At unload the log is closed inside the loader's lock, where a wait would hold up every library of the process.
TEST_F(HeldLogMutex, TheUnloadDoesNotWaitForIt) {
  Open();
  Print(1);
  Close();
  holder_.Take();
  const uint64_t start = sim::Now();
  OnProcessDetach();
  EXPECT_EQ(sim::Now(), start);
}

}  // namespace
}  // namespace ulvermon
