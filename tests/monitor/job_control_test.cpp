/*
 * Puts print jobs through the monitor's table and checks how each one ends: printed, failed, lost
 * with its port, deleted in the spooler or timed out. Events come from the fake port below, as
 * word records or as a printer that stalls, fails or runs out of paper. Results are read from the
 * calls made below, the commands the spooler got for the job and the printer's status. TakeCalls
 * empties the list that it returns, so a check covers what happened since the one before it. Time
 * is simulated, which lets Pass stop on the exact millisecond of a deadline.
 */
#include "monitor_fixture.h"

namespace ulvermon {
namespace {

class Jobs : public MonitorTest {
 protected:
  void SetUp() override { Open(); }
  // The record is one leading word and then four words for a job. With nothing pending the job
  // ends; a nonzero last word pauses it.
  void Report(uint32_t jobId, uint32_t pending, uint32_t paused) {
    below_.EmitWords(PHE_COMMAND_ASYNC, {6, jobId, 1, pending, paused});
  }
};

TEST_F(Jobs, APageThatFindsNoPaperIsResent) {
  below_.RunOutOfPaperAfter(1);
  Print(7, "\x17one\x17two\x17");
  // Ten minutes is four times the 150,000 ms after which a stalled job is given up in the deadline
  // test below.
  Pass(600'000);  // no time-out runs meanwhile
  EXPECT_EQ(Paper(), "one");
  EXPECT_EQ(Status(), 0x490U);
  EXPECT_THAT(below_.TakeCalls(), testing::Contains("async 4 7 1"));

  below_.LoadPaper();
  Pass(100);
  EXPECT_EQ(Paper(), "onetwo");
  EXPECT_THAT(Spooler().JobCommands(7), ElementsAre(JobCommand::LastPageEjected));
  EXPECT_EQ(Status(), 0U);
}

TEST_F(Jobs, WithoutResendAPrintErrorDeletesOrRestarts) {
  // With this call refused below, the failed page is not sent again and DeleteJobOnError decides:
  // "1" deletes the job, "0" restarts it.
  below_.Fail(PortCall::Lead, error::kInvalidParameter);
  uint32_t job = 0;
  for (const auto& [setting, command] : {std::pair{u"1", JobCommand::Delete}, {u"0", JobCommand::Restart}}) {
    below_.SetProperty(u"DeleteJobOnError", setting);
    // The stall holds the page back until its failure is armed. The printing calls are cleared by
    // then, so the list below holds just the three calls of the abort.
    PrintAndStall(++job, "\x17page");
    below_.FailNextPage();
    below_.Stall(false);
    sim::Settle();
    EXPECT_THAT(below_.TakeCalls(), ElementsAre("async 7 " + std::to_string(job), "state 3", "unlock"));
    EXPECT_THAT(Spooler().JobCommands(job), ElementsAre(command));
    EXPECT_EQ(Status(), 0U);
  }
}

TEST_F(Jobs, TheUserSeesTheErrorForASecondFirst) {
  below_.SetProperty(u"NotifyUserOnError", u"7");
  below_.FailNextPage();
  Print(7);
  Pass(999);
  EXPECT_EQ(Spooler().JobStatus(7), platform::job_status::kError);
  Pass(1);
  EXPECT_THAT(Spooler().JobCommands(7), ElementsAre(JobCommand::Delete));

  // The same for a job that fails with its port.
  ASSERT_TRUE(Start(8) && Write("receipt"));
  // Losing the port on another thread leaves this one free to look at the job at 999 ms, while the
  // error is still shown. Result then joins the thread.
  Caller lost([&] {
    below_.LosePort();
    return true;
  });
  Pass(999);
  EXPECT_EQ(Spooler().JobStatus(8), platform::job_status::kError);
  EXPECT_THAT(Spooler().JobCommands(8), IsEmpty());
  Pass(1);
  EXPECT_THAT(Spooler().JobCommands(8), ElementsAre(JobCommand::Delete));
  EXPECT_TRUE(lost.Result());
}

// The spooler's delete wins over what the port's settings would do with the failed page.
TEST_F(Jobs, APrintErrorForADeletedJobOnlyRemovesIt) {
  const std::pair<const char*, const char16_t*> cases[] = {{"\x17page", u"1"}, {"page", u"0"}};
  uint32_t job = 0;
  for (const auto& [data, deleteOnError] : cases) {
    below_.SetProperty(u"DeleteJobOnError", deleteOnError);
    PrintAndStall(++job, data);
    Spooler().CancelJob(job);
    below_.EmitWords(PHE_COMMAND_ASYNC, {4, job, 0, 1, 0});
    // A full second covers both the spooler check, due within 500 ms, and the second for which an
    // error can be shown, so a second command would be caught here.
    Pass(1000);
    EXPECT_THAT(below_.TakeCalls(), ElementsAre("async 7 " + std::to_string(job), "state 3", "unlock")) << job;
    EXPECT_THAT(Spooler().JobCommands(job), ElementsAre(JobCommand::Delete)) << job;
  }
}

TEST_F(Jobs, ASettingThatIsNoNumberIsReplacedByItsDefault) {
  below_.SetProperty(u"NotifyUserOnError", u"12x");
  below_.SetProperty(u"DeleteJobOnError", std::nullopt);
  PrintAndStall(7);
  below_.EmitWords(PHE_COMMAND_ASYNC, {4, 7, 0, 0, 0});
  // Each default is stored under a lock of its own. The last unlock has no partner in the list,
  // because the job took its lock before PrintAndStall cleared the calls.
  EXPECT_THAT(below_.TakeCalls(), ElementsAre("lock", "set NotifyUserOnError=0", "unlock", "lock",
                                              "set DeleteJobOnError=1", "unlock", "async 7 7", "state 3", "unlock"));
}

TEST_F(Jobs, NoticesAboutAStrangeJobTouchNoOther) {
  PrintAndStall(7);
  Report(8, 0, 0);
  Report(0, 0, 0);
  below_.EmitWords(PHE_COMMAND_ASYNC, {6, 7, 1, 0});  // a word short
  below_.EmitWords(PHE_COMMAND_ASYNC, {4, 8, 0, 0, 0});
  EXPECT_THAT(below_.TakeCalls(), ElementsAre("async 7 8"));
  // One record may carry several jobs: the group for job 8 is passed over, and the group for job 7
  // behind it still ends that job.
  below_.EmitWords(PHE_COMMAND_ASYNC, {6, 8, 1, 0, 0, 7, 1, 0, 0});
  EXPECT_THAT(below_.TakeCalls(), ElementsAre("state 2", "unlock"));
}

// Job id 0 is what an empty record carries, and no job: only the abort of that id goes below, as for any job that the
// port does not hold. Missing settings would show a read of them, since it stores their defaults below.
TEST_F(Jobs, APrintErrorForNoJobOnlyAbortsIt) {
  struct Case {
    const char* error;
    std::function<void()> fail;
    std::vector<std::string> calls;
  };
  // In the second case nothing has called Start, so the write fails while the monitor's current
  // job id is still 0.
  const Case cases[] = {{"reported",
                         [&] {
                           below_.EmitWords(PHE_COMMAND_ASYNC, {4, 0, 0, 0, 0});
                         },
                         {"async 7 0"}},
                        {"failed write", [&] { EXPECT_FALSE(Write("receipt")); }, {"write 7", "async 7 0"}}};
  below_.Fail(PortCall::Write, error::kInvalidParameter);
  for (const auto& [error, fail, calls] : cases) {
    SCOPED_TRACE(error);
    below_.SetProperty(u"NotifyUserOnError", std::nullopt);
    below_.SetProperty(u"DeleteJobOnError", std::nullopt);
    below_.TakeCalls();
    fail();
    Pass(1000);
    EXPECT_EQ(below_.TakeCalls(), calls);
    EXPECT_FALSE(below_.Property(u"DeleteJobOnError"));
    EXPECT_EQ(Status(), 0U);
  }

  // Nor is the job beside the empty record told that it failed.
  below_.Mend(PortCall::Write);
  PrintAndStall(7);
  below_.TakeCalls();
  below_.EmitWords(PHE_COMMAND_ASYNC, {4, 0, 0, 0, 0});
  Pass(1000);
  EXPECT_THAT(below_.TakeCalls(), ElementsAre("async 7 0"));
  Report(7, 0, 0);
  EXPECT_THAT(Spooler().JobCommands(7), ElementsAre(JobCommand::LastPageEjected));
}

TEST_F(Jobs, ALostPortFailsBothJobs) {
  below_.SetProperty(u"DeleteJobOnError", u"0");
  PrintAndStall(7, "\x17page");
  ASSERT_TRUE(Start(8));
  below_.TakeCalls();
  below_.LosePort();
  EXPECT_THAT(below_.TakeCalls(), ElementsAre("state 3", "async 4 0", "unlock", "state 3", "unlock"));
  // With the setting at 0, job 8, still open, is restarted, while job 7, already sent, is closed
  // with LastPageEjected.
  EXPECT_THAT(Spooler().JobCommands(8), ElementsAre(JobCommand::Restart));
  EXPECT_THAT(Spooler().JobCommands(7), ElementsAre(JobCommand::LastPageEjected));
  EXPECT_EQ(Status(), 0x1000U);
}

TEST_F(Jobs, ALostPortSaysNothingBelowForARecordWithoutAJob) {
  // Missing settings, so that whoever reads them also stores their defaults below.
  const auto forgetSettings = [&] {
    below_.SetProperty(u"NotifyUserOnError", std::nullopt);
    below_.SetProperty(u"DeleteJobOnError", std::nullopt);
  };
  forgetSettings();
  below_.LosePort();
  EXPECT_THAT(below_.TakeCalls(), IsEmpty());
  EXPECT_FALSE(below_.Property(u"DeleteJobOnError"));
  EXPECT_EQ(Status(), 0x1000U);

  // One job, ending or current, and it alone fails.
  const std::pair<uint32_t, std::function<void()>> loneJobs[] = {{7, [&] { PrintAndStall(7); }},
                                                                 {8, [&] { ASSERT_TRUE(Start(8)); }}};
  for (const auto& [job, hold] : loneJobs) {
    SCOPED_TRACE(job);
    // Needed in each round, since a failing job stores both defaults below and the next one would
    // then make no set calls.
    forgetSettings();
    hold();
    below_.TakeCalls();
    below_.LosePort();
    EXPECT_THAT(below_.TakeCalls(), ElementsAre("state 3", "lock", "set NotifyUserOnError=0", "unlock", "lock",
                                                "set DeleteJobOnError=1", "unlock", "async 3 1", "unlock"));
    EXPECT_THAT(Spooler().JobCommands(job), ElementsAre(JobCommand::Delete));
  }
}

TEST_F(Jobs, APausedJobHasNoDeadlineAndAResumedOneANewOne) {
  PrintAndStall(7);
  // One millisecond short of the deadline. The 200,000 ms of the pause do not count, and the
  // resumed job gets a full 150,000 again: 100,000 + 49,999 + 1.
  Pass(149'999);
  Report(7, 1, 1);
  Pass(200'000);
  Report(7, 1, 0);
  Pass(100'000);
  Report(7, 1, 0);  // does not move it
  Pass(49'999);
  EXPECT_EQ(below_.LocksHeld(), 1);
  Pass(1);
  EXPECT_EQ(below_.LocksHeld(), 0);
}

TEST_F(Jobs, AJobDeletedInTheSpoolerIsAbortedAtTheNextCheck) {
  PrintAndStall(7);
  Spooler().CancelJob(7);
  Pass(500);
  EXPECT_THAT(below_.TakeCalls(), ElementsAre("async 7 7", "state 3", "unlock"));
  EXPECT_THAT(Spooler().JobCommands(7), ElementsAre(JobCommand::Delete));
  EXPECT_EQ(Status(), 0U);
}

TEST_F(Jobs, AnUnreadableJobCountsAsRemovedBeforeVersion62Only) {
  const auto setVersion = [](uint32_t major, uint32_t minor) {
    const sim::Unwatched unwatched;
    sim::State<sim::Machine>().version = {major, minor};
  };
  setVersion(6, 2);
  PrintAndStall(7);
  Spooler().RemoveJob(7);
  // Ten checks' worth of time. The version changes while the same job is held and the next check
  // drops it, so the version is looked up anew rather than kept from the start.
  Pass(5000);
  EXPECT_EQ(below_.LocksHeld(), 1);
  setVersion(6, 1);
  Pass(500);
  EXPECT_EQ(below_.LocksHeld(), 0);
}

// The parameter is the tick count at which the job is sent.
struct StartAtTick : testing::WithParamInterface<uint32_t> {
  StartAtTick() { sim::Restart(sim::Seed(), GetParam()); }
};
// StartAtTick has to be the first base: bases are built in order, and the simulation must restart
// before MonitorTest adds its printer to it.
class Timeouts : public StartAtTick, public MonitorTest {};

TEST_P(Timeouts, AStalledJobEndsExactlyAtItsDeadline) {
  // Set before the port is opened, which a test on Jobs could not do, as its SetUp opens the port.
  below_.SetProperty(u"/Control.TimeoutPrinting", u"1900");
  Open();
  PrintAndStall(7);
  Pass(1899);
  EXPECT_THAT(below_.TakeCalls(), IsEmpty());
  Pass(1);
  EXPECT_THAT(below_.TakeCalls(), ElementsAre("async 7 7", "state 3", "unlock"));
  // A job that timed out is aborted below but closed as printed in the spooler, neither deleted
  // nor restarted.
  EXPECT_THAT(Spooler().JobCommands(7), ElementsAre(JobCommand::LastPageEjected));
  EXPECT_TRUE(WasLogged("-- CDeviceManager::CheckTimeout(7) print job timed out"));
}

// The tick count is 32 bits wide. From 0U - 1000U it wraps in the middle of the 1900 ms wait; from
// 0U - 1900U the deadline falls exactly on tick 0.
INSTANTIATE_TEST_SUITE_P(AcrossTheTickWrap, Timeouts, testing::Values(5000U, 0U - 1000U, 0U - 1900U));

}  // namespace
}  // namespace ulvermon
