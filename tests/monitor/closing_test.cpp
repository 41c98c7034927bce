#include "base/text.h"
#include "monitor_fixture.h"
#include "sim/files.h"

// From the runtime of either sanitizer that the simulation is built with.
extern "C" size_t __sanitizer_get_current_allocated_bytes();

namespace ulvermon {
namespace {

class Closing : public MonitorTest {
 protected:
  void SetUp() override { Open(); }

  uint64_t TimeToClose() {
    const uint64_t start = sim::Now();
    Close();
    return sim::Now() - start;
  }
};

TEST_F(Closing, WaitsForTheEndingJobAndNotAMomentLonger) {
  Print(7);
  EXPECT_EQ(TimeToClose(), 100U);
  EXPECT_EQ(Paper(), "receipt");
  EXPECT_EQ(Status(), 0U);
}

TEST_F(Closing, StopsAWaitingOfflineHandlerAtOnce) {
  below_.SetPower(false);
  Pass(1000);
  EXPECT_EQ(TimeToClose(), 0U);
}

TEST_F(Closing, FailsAJobWhoseEndCanNoLongerCome) {
  ASSERT_TRUE(Start(7) && Write("half"));
  below_.TakeCalls();
  EXPECT_EQ(TimeToClose(), 0U);
  EXPECT_THAT(below_.TakeCalls(), ElementsAre("async 7 7", "state 3", "async 3 1", "unlock", "end doc", "close"));
  EXPECT_THAT(Spooler().JobCommands(7), ElementsAre(JobCommand::Delete));
  EXPECT_EQ(Status(), 0U);
}

// A port that can resend a page does not make a job that never reached its end a printed one.
TEST_F(Closing, FailsAPagedJobCutShortAsTheSettingsSay) {
  uint32_t job = 0;
  for (const auto& [setting, record, command] :
       {std::tuple{u"1", "async 3 1", JobCommand::Delete}, {u"0", "async 4 0", JobCommand::Restart}}) {
    SCOPED_TRACE(ToUtf8(setting));
    below_.SetProperty(u"DeleteJobOnError", setting);
    ASSERT_TRUE(Start(++job) && Write("\x17one\x17") && Write("two\x17"));
    below_.TakeCalls();
    Close();
    const std::string abort = "async 7 " + std::to_string(job);
    EXPECT_THAT(below_.TakeCalls(), ElementsAre(abort, "state 3", record, "unlock", "end doc", "close"));
    EXPECT_THAT(Spooler().JobCommands(job), ElementsAre(command));
    EXPECT_EQ(Status(), 0U);
    Open();
  }
}

TEST_F(Closing, AJammedPortHoldsUpNoOtherAndEndsWhenItsJobIsDeleted) {
  RefuseThreads(true);  // no job watch: the close must see to the job itself
  PrintAndStall(7);
  RefuseThreads(false);
  const Handle jammed = port_;
  Caller close([&] { return table_.pfnClosePort(jammed); });
  Pass(60'000);
  EXPECT_TRUE(close.Waiting());
  EXPECT_FALSE(Start(8));

  fakes::FakePortMonitor other;
  ASSERT_TRUE(table_.pfnOpenPortEx(nullptr, other.MonitorHandle(), u"WLNPRT002", u"Till", &port_, other.Table()));
  const Handle second = port_;
  EXPECT_NE(second, jammed);
  Print(8);
  Pass(100);
  EXPECT_EQ(other.JobsPrinted(), 1U);

  Spooler().CancelJob(7);
  Pass(200);
  EXPECT_FALSE(close.Waiting());
  EXPECT_TRUE(close.Result());
  Open();
  EXPECT_EQ(port_, jammed);
  table_.pfnClosePort(second);
}

// The port below is the closing manager's until its close returns. Another port's open waits for nothing: see above.
TEST_F(Closing, AReopenOfThePortWaitsUntilItsCloseIsDone) {
  PrintAndStall(7);
  const Handle closing = port_;
  Caller close([&] { return table_.pfnClosePort(closing); });
  Pass(1000);
  Handle reopened = nullptr;
  Caller reopen([&] {
    return table_.pfnOpenPortEx(nullptr, below_.MonitorHandle(), u"WLNPRT001", u"Till", &reopened, below_.Table());
  });
  Pass(60'000);
  EXPECT_TRUE(reopen.Waiting());
  EXPECT_THAT(below_.TakeCalls(), IsEmpty());

  Spooler().CancelJob(7);
  const uint64_t cancelled = sim::Now();
  EXPECT_TRUE(close.Result());
  EXPECT_TRUE(reopen.Result());
  EXPECT_LE(sim::Now() - cancelled, 500U);
  EXPECT_THAT(below_.TakeCalls(), ElementsAre("async 7 7", "state 3", "unlock", "close", "open"));
  port_ = reopened;
}

// Nor does a close run beside an open of another manager for the same port, which began before it.
TEST_F(Closing, AClosedPortWaitsUntilAnOpenOfItsNameIsDone) {
  fakes::FakePortMonitor other;
  other.BlockOpens();
  Handle opened = nullptr;
  Caller open([&] {
    return table_.pfnOpenPortEx(nullptr, other.MonitorHandle(), u"WLNPRT001", u"Till", &opened, other.Table());
  });
  Pass(1000);
  Caller close([&] { return Close(); });
  Pass(60'000);
  EXPECT_TRUE(close.Waiting());
  EXPECT_THAT(below_.TakeCalls(), IsEmpty());

  other.BlockOpens(false);
  EXPECT_TRUE(open.Result());
  EXPECT_TRUE(close.Result());
  EXPECT_THAT(below_.TakeCalls(), ElementsAre("close"));
  port_ = opened;
  Close();
  port_ = nullptr;
}

// The manager of a close that threw stays, since the port below may still call it. A later open of the port neither
// waits for that close nor is given its handle.
TEST_F(Closing, AFailedCloseHoldsUpNoLaterOpen) {
  fakes::FakePortMonitor other;
  const auto open = [&] {
    Handle port = nullptr;
    EXPECT_TRUE(table_.pfnOpenPortEx(nullptr, other.MonitorHandle(), u"WLNPRT002", u"Till", &port, other.Table()));
    return port;
  };
  const Handle failed = open();
  other.ThrowFromNextClose();
  EXPECT_TRUE(table_.pfnClosePort(failed));
  EXPECT_FALSE(other.IsOpen());

  const Handle reopened = open();
  EXPECT_NE(reopened, failed);
  EXPECT_TRUE(other.IsOpen());
  table_.pfnClosePort(reopened);
}

TEST_F(Closing, SendsAwayAJobThatWaitsToStart) {
  below_.SetDeviceState(3);
  Caller start([&] { return Start(7); });
  Pass(1500);
  EXPECT_EQ(TimeToClose(), 0U);
  EXPECT_EQ(start.Error(), 642U);
}

TEST_F(Closing, FreesAWriteThatIsStuckBelow) {
  ASSERT_TRUE(Start(7));
  below_.BlockWrites();
  Caller write([&] { return Write("stuck"); });
  Pass(1000);
  EXPECT_EQ(TimeToClose(), 0U);
  EXPECT_FALSE(write.Result());
}

TEST_F(Closing, LetsAnEndThatIsUnderWayFinish) {
  Print(7, "one");
  ASSERT_TRUE(Start(8) && Write("two"));
  Caller end([&] { return End(); });
  Pass(50);
  Close();
  EXPECT_TRUE(end.Result());
  EXPECT_EQ(Paper(), "onetwo");
}

// The port below took the event up while the port was open, and delivers it once the manager is gone and, the second
// time, once another manager serves the same port under the same handle.
TEST_F(Closing, DropsAnEventThatThePortBelowDeliversLate) {
  constexpr uint32_t kAsbOffline = 0x08;
  below_.TakeUpEvent(PHE_DATA_ASB, {kAsbOffline})();
  ASSERT_EQ(Status(), platform::printer_status::kOffline);
  below_.EmitWords(PHE_DATA_ASB, {0});

  const auto late = below_.TakeUpEvent(PHE_DATA_ASB, {kAsbOffline});
  Close();
  late();
  Open();
  late();
  EXPECT_EQ(Status(), 0U);
}

TEST_F(Closing, MayRaceJobsAndEvents) {
  for (uint32_t job = 2; job <= 200; job += 2) {
    Caller jobs([&] { return Start(job) && Write("a") && End() && Start(job + 1) && Write("b") && End(); });
    Caller events([&] {
      below_.SetPower(false);
      below_.SetPower(true);
      below_.SetDeviceState(1);
      return true;
    });
    for (uint32_t steps = sim::Random(300); steps > 0; --steps) platform::Ticks();
    platform::Delay(100 * sim::Random(2));
    Close();
    jobs.Result();
    events.Result();
    ASSERT_EQ(below_.LocksHeld(), 0);
    ASSERT_EQ(Spooler().OpenHandles(), 0U);
    Open();
  }
}

using Endurance = MonitorTest;

TEST_F(Endurance, TenThousandJobsLeaveThreadsHandlesAndHeapWhereTheyWere) {
  sim::State<sim::Disk>().refuseWrites = true;  // the simulated disk would keep the log on the heap
  below_.KeepNoHistory();
  Open();
  const auto footprintAfter = [&](uint32_t jobs) {
    for (uint32_t job = 1; job <= jobs; ++job) {
      if (job % 10 == 0) below_.FailNextPage();
      Print(job, "\x17receipt");
      if (job % 2 == 0) Pass(100);  // so that the job watch ends and starts again
    }
    Pass(5000);
    Spooler().ForgetJobsAndHistory();
    // Measured while a job is under way. A job watch that has ended on its own is joined only when the next one
    // starts, and until the system has done with its thread, that thread still holds memory of its own.
    PrintAndStall(jobs + 1);
    const size_t heap = __sanitizer_get_current_allocated_bytes();
    const auto footprint = std::array{heap, sim::RunningThreads().size(), sim::OpenHandles(), Spooler().OpenHandles()};
    below_.Stall(false);
    Pass(5000);
    return footprint;
  };

  const auto before = footprintAfter(100);
  const auto after = footprintAfter(10'000);
  EXPECT_EQ(below_.JobsPrinted(), 10'102U);
  EXPECT_EQ(after, before);
}

}  // namespace
}  // namespace ulvermon
