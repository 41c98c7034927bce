#include "monitor_fixture.h"

namespace ulvermon {
namespace {

class Documents : public MonitorTest {
 protected:
  void SetUp() override { Open(); }
};

TEST_F(Documents, AJobIsLockedPassedDownPrintedAndClearedAway) {
  Spooler().DenyClientsFullAccess();
  constexpr std::string_view kData = "receipt";
  Print(7, kData);
  EXPECT_EQ(below_.LastWriteAddress(), AsBytes(kData).data());  // not a copy
  EXPECT_EQ(Status(), 0x400U);
  Spooler().PutJob(7, platform::job_status::kComplete);

  Pass(100);
  EXPECT_THAT(below_.TakeCalls(), ElementsAre("lock", "state 1", "async 1 7", "start doc 7", "write 7", "end doc",
                                              "async 3 7", "state 2", "unlock"));
  EXPECT_EQ(Paper(), kData);
  EXPECT_THAT(Spooler().JobCommands(7), ElementsAre(JobCommand::LastPageEjected, JobCommand::Delete));
  EXPECT_THAT(Spooler().JobStatusHistory(7), ElementsAre(0x80));
  EXPECT_EQ(Status(), 0U);
  EXPECT_TRUE(WasLogged("-- LM::ClosePrintJob(7, TRUE)"));

  // One that the spooler has already marked printed is left to it.
  Print(8);
  Spooler().PutJob(8, platform::job_status::kComplete | platform::job_status::kPrinted);
  Pass(100);
  EXPECT_THAT(Spooler().JobCommands(8), ElementsAre(JobCommand::LastPageEjected));
}

TEST_F(Documents, BackToBackReceiptsTakeThePrintersOwnTime) {
  const uint64_t start = sim::Now();
  for (uint32_t job = 1; job <= 10; ++job) Print(job, std::to_string(job));
  ASSERT_TRUE(sim::RunUntil([&] { return below_.JobsPrinted() == 10; }));
  EXPECT_LE(sim::Now() - start, 1001U);
  EXPECT_EQ(Paper(), "12345678910");
}

TEST_F(Documents, OnlyTheVeryFirstByteCanBeTheLead) {
  ASSERT_TRUE(Start(7));
  below_.TakeCalls();
  EXPECT_TRUE(Write("") && Write("\x17one") && Write("\x17two"));
  EXPECT_THAT(below_.TakeCalls(), ElementsAre("async 2", "write 3", "write 4"));
  EXPECT_EQ(AsChars(below_.Received()), "one\x17two");
}

TEST_F(Documents, AJobWithoutDataIsAbortedAndCountsAsPrinted) {
  EXPECT_EQ(ErrorOf(End()), 63U);
  ASSERT_TRUE(Start(7));
  below_.TakeCalls();
  EXPECT_TRUE(End());
  EXPECT_THAT(below_.TakeCalls(), ElementsAre("end doc", "async 7 7", "state 2", "unlock"));
  EXPECT_THAT(Spooler().JobCommands(7), ElementsAre(JobCommand::LastPageEjected));
  EXPECT_EQ(Status(), 0U);
}

TEST_F(Documents, ARefusedStartGivesBackWhatItTook) {
  const struct {
    PortCall call;
    const char* line;
    std::vector<std::string> calls;
  } cases[] = {
      {PortCall::Lock, "port lock error 31", {"lock"}},
      {PortCall::AsyncStart,
       "unable to start ASYNC mode 0000001f",
       {"lock", "state 1", "async 1 7", "state 3", "unlock"}},
      {PortCall::StartDoc,
       "port monitor start doc failure",
       {"lock", "state 1", "async 1 7", "start doc 7", "state 3", "unlock"}},
  };
  for (const auto& [call, line, calls] : cases) {
    below_.Fail(call, 31, 1);
    EXPECT_EQ(ErrorOf(Start(7)), 31U);
    EXPECT_EQ(below_.TakeCalls(), calls);
    EXPECT_TRUE(WasLogged(std::string("-- CDeviceManager::StartDocPort(Till, 7) ") + line));
  }
}

// A thread that cannot go back to its client must not hand the job on, and gives back all that the start took.
TEST_F(Documents, AStartThatCannotGoBackToTheClientGivesBackWhatItTook) {
  Spooler().Fail(fakes::SpoolerCall::ReturnToClient, error::kAccessDenied);
  EXPECT_EQ(ErrorOf(Start(7)), error::kAccessDenied);
  Spooler().Mend(fakes::SpoolerCall::ReturnToClient);
  EXPECT_FALSE(Spooler().ActsAsSpooler());
  EXPECT_TRUE(WasLogged("-- CDeviceManager::StartDocPort(Till, 7) cannot go back to the client"));
  EXPECT_THAT(below_.TakeCalls(),
              ElementsAre("lock", "state 1", "async 1 7", "start doc 7", "end doc", "async 7 7", "state 3", "unlock"));
  EXPECT_EQ(below_.LocksHeld(), 0);
  EXPECT_EQ(Status(), 0U);

  Print(8);  // no job is left current to refuse it
  Pass(100);
  EXPECT_EQ(Paper(), "receipt");
}

TEST_F(Documents, AStartWaitsUntilItCanGoOnOrTheJobIsDeleted) {
  const struct {
    std::function<void(bool)> obstruct;
    const char* line;
  } cases[] = {
      {[&](bool on) { below_.SetDeviceState(on ? 3 : 1); }, "print job deleted while waiting for initialize"},
      {[&](bool on) { below_.SetDeviceState(on ? 4 : 1); }, "print job deleted while waiting for initialize"},
      {[&](bool on) { below_.SetPower(!on); }, "print job deleted while waiting for initialize"},
      {[&](bool on) { below_.SetPowerState(on ? 2 : 0); }, "print job deleted while waiting for initialize"},
      {[&](bool on) { below_.HoldElsewhere(on); }, "print job deleted while waiting for lock"},
      {[&](bool on) { below_.Fail(PortCall::AsyncStart, 1117, on ? UINT32_MAX : 0); },
       "print job deleted while waiting fo ASYNC mode"},
  };
  uint32_t job = 0;
  for (const auto& test : cases) {
    test.obstruct(true);
    Caller deleted([&, id = ++job] { return Start(id); });
    Pass(5000);
    EXPECT_TRUE(deleted.Waiting());
    Spooler().CancelJob(job);
    EXPECT_EQ(deleted.Error(), 63U);
    EXPECT_TRUE(WasLogged(std::to_string(job) + ") " + test.line));
    EXPECT_EQ(below_.LocksHeld(), 0);

    Caller patient([&, id = ++job] { return Start(id); });
    Pass(5000);
    test.obstruct(false);
    EXPECT_TRUE(patient.Result() && End());
  }
}

TEST_F(Documents, ASecondJobIsRefusedWhileOneIsCurrent) {
  ASSERT_TRUE(Start(7));
  below_.TakeCalls();
  EXPECT_EQ(ErrorOf(Start(8)), 3008U);
  EXPECT_THAT(below_.TakeCalls(), ElementsAre("lock", "state 1", "state 3", "unlock"));
}

TEST_F(Documents, ARestartedJobReplacesItsEarlierRun) {
  below_.SetProperty(u"/PortType", u"COM");
  below_.SetProperty(u"/Control.Parse.WaitInsertion", u"0");
  PrintAndStall(7, "first");
  Print(7, "second");
  EXPECT_THAT(below_.TakeCalls(), testing::IsSupersetOf({"async 7 7", "unlock"}));
  below_.Stall(false);
  Pass(100);
  EXPECT_EQ(Paper(), "second");
  EXPECT_EQ(below_.Property(u"/Control.Parse.WaitInsertion"), u"0");
}

TEST_F(Documents, JobNumberZeroIsNotMistakenForAnEmptyRecord) {
  Print(0);
  Pass(100);
  EXPECT_EQ(Paper(), "receipt");
  EXPECT_EQ(below_.LocksHeld(), 0);
}

TEST_F(Documents, AFailedWriteEndsItsOwnJobAndNoOther) {
  PrintAndStall(7);
  ASSERT_TRUE(Start(8));
  below_.Fail(PortCall::Write, 31);
  EXPECT_EQ(ErrorOf(Write("lost")), 31U);
  EXPECT_THAT(Spooler().JobCommands(8), ElementsAre(JobCommand::Delete));
  EXPECT_FALSE(Write("the spooler tries again"));
  EXPECT_EQ(ErrorOf(End()), 63U);
  EXPECT_EQ(below_.LocksHeld(), 1);  // job 7's
  below_.Stall(false);
}

TEST_F(Documents, ARefusedEndAbortsTheJob) {
  ASSERT_TRUE(Start(7) && Write("receipt"));
  below_.TakeCalls();
  below_.Fail(PortCall::EndOfJob, 31);
  EXPECT_EQ(ErrorOf(End()), 31U);
  EXPECT_THAT(below_.TakeCalls(), ElementsAre("end doc", "async 3 7", "async 7 7", "state 3", "unlock"));
  EXPECT_TRUE(WasLogged("-- CDeviceManager::EndDocPort(31) Failed to send PH_COMMAND_ASYNC_EOP(7)"));
  EXPECT_EQ(Status(), 0U);
}

TEST_F(Documents, AJobDeletedBeforeItsEndIsAbortedAndNotEnded) {
  ASSERT_TRUE(Start(7) && Write("receipt"));
  below_.TakeCalls();
  Spooler().CancelJob(7);
  EXPECT_EQ(ErrorOf(End()), 63U);
  EXPECT_THAT(below_.TakeCalls(), ElementsAre("end doc", "async 7 7", "state 3", "unlock"));
  EXPECT_THAT(Spooler().JobCommands(7), ElementsAre(JobCommand::Delete));
  Pass(1000);
  EXPECT_EQ(Paper(), "");
}

TEST_F(Documents, AnEndThatWaitsItsTurnGivesUpWhenItsJobIsDeleted) {
  PrintAndStall(7);
  ASSERT_TRUE(Start(8) && Write("next"));
  Caller end([&] { return End(); });
  Pass(5000);
  EXPECT_TRUE(end.Waiting());
  Spooler().CancelJob(8);
  EXPECT_EQ(end.Error(), 63U);
  below_.Stall(false);
  Pass(200);
  EXPECT_EQ(Paper(), "receipt");
}

TEST_F(Documents, WaitInsertionIsOnWhileAnyJobRunsOnASerialPort) {
  const auto setting = [&] { return below_.Property(u"/Control.Parse.WaitInsertion"); };
  below_.SetProperty(u"/Control.Parse.WaitInsertion", u"0");
  Print(1);
  EXPECT_EQ(setting(), u"0");
  Pass(100);

  below_.SetProperty(u"/PortType", u"COM3");
  Print(2);
  Print(3);  // returns when job 2 is printed
  EXPECT_EQ(setting(), u"1");
  Pass(100);
  EXPECT_EQ(setting(), u"0");
  EXPECT_EQ(fakes::CountLogged("WaitInsertion changed."), 1U);

  below_.SetProperty(u"/Control.Parse.WaitInsertion", u"1");  // the user's own choice
  Print(4);
  Pass(100);
  EXPECT_EQ(setting(), u"1");
}

}  // namespace
}  // namespace ulvermon
