#include "fakes/log_reader.h"
#include "printer_rig.h"
#include "prtmgr/send/status_severity.h"

namespace ulvermon::rig {
namespace {

using namespace job_notice;
using namespace prtmgr_result;
using platform::Delay;
using testing::ElementsAre;
using testing::HasSubstr;
using testing::IsEmpty;
using testing::Not;
using Type = CPortMonitor::Type;

constexpr uint32_t kJob = 1;
const std::string kCheck = kSelect + kAskModelId;
const std::string kAskProcessId = "\x1D\x28\x48\x06\x00\x30\x30   !"s;
const std::string kAskStatusByte = "\x1D\x72\x01";
const std::string kMark = "\x17";
constexpr auto kCoverOpenStatus = "\x3C\x00\x00\x00"sv;
constexpr auto kCutterErrorStatus = "\x14\x08\x00\x00"sv;
constexpr auto kAcknowledgedReply = "\x37\x72\x40x\0"sv;  // one that wants our acknowledgement

enum class Pages { Once, Resendable };

void StartJob(PrinterRig& rig, const std::string& data, Pages pages = Pages::Resendable, uint32_t id = kJob) {
  ASSERT_EQ(rig.Command({PH_COMMAND_ASYNC_START, id}), kOk);
  if (pages == Pages::Resendable) rig.Command({PH_COMMAND_ASYNC_LEAD});
  ASSERT_EQ(rig.Write(data), kOk);
  ASSERT_EQ(rig.written, data.size());
}

void EndJob(PrinterRig& rig, uint32_t id = kJob) { EXPECT_EQ(rig.Command({PH_COMMAND_ASYNC_EOP, id}), kOk); }

// ---- Jobs that go well ----

TEST(SendEngine, AJobWaitsForEachPageAndReportsItsProgress) {
  PrinterRig rig;
  rig.OpenReady();
  StartJob(rig, "A" + kMark + "B\033c0\x04" + "C");
  EndJob(rig);
  ASSERT_TRUE(rig.AwaitNotice(kPrinted));

  EXPECT_EQ(rig.port.TakeWritten(), kCheck + "A" + kAskProcessId + "B\033c0\x04" + kAskProcessId + "C" + kAskProcessId);
  const auto notice = [](uint8_t kind, uint8_t second, uint8_t third) {
    return Bytes{kind, 0, 0, 0, kJob, 0, 0, 0, 0, 0, 0, 0, second, 0, 0, 0, third, 0, 0, 0};
  };
  EXPECT_THAT(rig.Events(PHE_COMMAND_ASYNC), ElementsAre(notice(1, 0, 1), notice(2, 1, 0), notice(3, 0, 0)));
  EXPECT_TRUE(fakes::WasLogged("SendThread,SendEvent,WaitInsertion, 1"));
}

TEST(SendEngine, AModelWithoutProcessIdsPassesItsMarksAtOnce) {
  PrinterRig rig({{"ProcessID", "Type", std::nullopt}});
  rig.OpenReady();
  StartJob(rig, "A" + kMark + "B");
  EndJob(rig);
  ASSERT_TRUE(rig.AwaitNotice(kPrinted));
  EXPECT_EQ(rig.port.TakeWritten(), kCheck + "AB");
}

TEST(SendEngine, ASecondJobWaitsUntilTheFirstIsPrinted) {
  PrinterRig rig;
  rig.OpenReady();
  rig.port.Script(kAskProcessId, "");
  StartJob(rig, "first");
  EndJob(rig);
  StartJob(rig, "second", Pages::Once, 2);
  EndJob(rig, 2);
  rig.printer.Blurt(AsBytes("\x37\x22   #\0"sv));  // another job's id
  Delay(3000);
  EXPECT_EQ(rig.printer.Paper(), "first");

  rig.printer.Blurt(AsBytes("\x37\x22   !\0"sv));
  ASSERT_TRUE(rig.AwaitNotice(kPrinted, 2));
  EXPECT_EQ(rig.printer.Paper(), "firstsecond");
}

TEST(SendEngine, EveryBlockIsPrintedWheneverItArrives) {
  for (uint64_t seed = 1; seed <= 12; ++seed) {
    sim::Restart(sim::Seed() * 100 + seed, UINT32_MAX - 300);
    PrinterRig rig;
    rig.OpenReady();
    StartJob(rig, "<");
    std::string expected = "<";
    for (char letter = 'a'; letter <= 'z'; ++letter) {
      expected += letter;
      ASSERT_EQ(rig.Write(letter + (sim::Random(3) == 0 ? kMark : "")), kOk);
      if (sim::Random(2) == 0) Delay(10 * sim::Random(3));
    }
    EndJob(rig);
    ASSERT_TRUE(rig.AwaitNotice(kPrinted));
    EXPECT_EQ(rig.printer.Paper(), expected) << "seed " << seed;
  }
}

// An acknowledgement is ours, not the page's: it may neither split the page nor go out again with it.
TEST(SendEngine, AnAcknowledgementDuringAJobGoesOutOnceBetweenPages) {
  PrinterRig rig;
  rig.OpenReady();
  rig.port.Script(kAskProcessId, "");  // the page stays unconfirmed until the error
  StartJob(rig, "front ");
  Delay(100);
  rig.printer.Blurt(AsBytes(kAcknowledgedReply));
  Delay(100);
  rig.Write("back" + kMark);
  EndJob(rig);
  Delay(100);
  rig.printer.Blurt(AsBytes(kCutterErrorStatus));
  ASSERT_TRUE(rig.AwaitNotice(kPrintError));
  rig.port.Unscript(kAskProcessId);
  rig.Command({PH_COMMAND_ASYNC_RESEND, kJob});
  ASSERT_TRUE(rig.AwaitNotice(kPrinted));
  EXPECT_EQ(rig.printer.Paper(), "front back\x06"s + "front back");
}

// The printer hands this reply over in pieces, and serves nothing but its real-time commands until it has our answer
// to the last one.
constexpr uint32_t kPiecedReply = 0x50095;
const std::vector<Bytes> kPieces = {ToBytes(AsBytes("\x53\xFF\x41\1\0x"sv)), ToBytes(AsBytes("\x41\1\0y"sv)),
                                    ToBytes(AsBytes("\x40\2\0z!"sv))};

Bytes WholeReply() {
  Bytes whole;
  for (const Bytes& piece : kPieces) Append(whole, piece);
  return whole;
}

TEST(SendEngine, AJobThatChecksThePrinterAnswersItMeanwhile) {
  PrinterRig rig;
  rig.OpenReady();
  rig.Listen(kPiecedReply);
  rig.printer.SetStalled(true);  // the job's check goes unanswered until the printer hands over
  StartJob(rig, "receipt", Pages::Once);
  EndJob(rig);
  Delay(100);
  rig.printer.HandOver(kPieces);
  rig.printer.SetStalled(false);

  ASSERT_TRUE(rig.AwaitNotice(kPrinted));
  EXPECT_FALSE(rig.printer.HandingOver());
  EXPECT_THAT(rig.Events(kPiecedReply), ElementsAre(WholeReply()));
  EXPECT_EQ(rig.printer.Paper(), "receipt");
}

// The printer may start to hand over just as it confirms the last job: whichever comes first, none of our answers is
// lost when the job ends.
TEST(SendEngine, AnswersThatComeAsTheLastJobEndsGoOut) {
  for (uint64_t seed = 1; seed <= 12; ++seed) {
    sim::Restart(sim::Seed() * 100 + seed, UINT32_MAX - 300);
    PrinterRig rig;
    rig.OpenReady();
    rig.Listen(kPiecedReply);
    rig.port.Script(kAskProcessId, "");
    StartJob(rig, "receipt");
    EndJob(rig);
    Delay(100);
    rig.printer.Blurt(AsBytes("\x37\x22   !\0"sv));
    rig.printer.HandOver(kPieces);
    ASSERT_TRUE(rig.AwaitNotice(kPrinted)) << "seed " << seed;
    Delay(3000);
    EXPECT_FALSE(rig.printer.HandingOver()) << "seed " << seed;
    EXPECT_THAT(rig.Events(kPiecedReply), ElementsAre(WholeReply())) << "seed " << seed;
  }
}

// Ends the job's data and halts it.
void HaltAfterTheData(PrinterRig& rig) {
  EndJob(rig);
  Delay(100);
  rig.printer.Blurt(AsBytes(kCutterErrorStatus));
  ASSERT_TRUE(rig.AwaitNotice(kPrintError));
}

// The same, and has the printer begin to hand over its reply.
void HandOverDuringAHalt(PrinterRig& rig) {
  ASSERT_NO_FATAL_FAILURE(HaltAfterTheData(rig));
  rig.printer.HandOver(kPieces);
  Delay(200);
}

// A halt can cut a page inside a command, so the answers wait; they go out with the check that resumes the job, or
// when the job is aborted.
TEST(SendEngine, AnswersHeldBackByAHaltGoOutWhenTheJobGoesOnOrEnds) {
  for (const bool resumed : {false, true}) {
    SCOPED_TRACE(resumed ? "resumed" : "aborted");
    PrinterRig rig;
    rig.OpenReady();
    rig.Listen(kPiecedReply);
    rig.port.Script(kAskProcessId, "");  // the job waits for its completion until the error
    StartJob(rig, "receipt");
    ASSERT_NO_FATAL_FAILURE(HandOverDuringAHalt(rig));
    EXPECT_TRUE(rig.printer.HandingOver());
    rig.port.Unscript(kAskProcessId);
    rig.Command({resumed ? PH_COMMAND_ASYNC_RESEND : PH_COMMAND_ASYNC_ABORT, kJob});

    if (resumed) {
      ASSERT_TRUE(rig.AwaitNotice(kPrinted));
    }
    Delay(3000);
    EXPECT_FALSE(rig.printer.HandingOver());
    EXPECT_THAT(rig.Events(kPiecedReply), ElementsAre(WholeReply()));
    EXPECT_EQ(rig.printer.Paper(), resumed ? "receiptreceipt" : "receipt");
  }
}

// A halt can cut a page inside a command, and the printer then takes whatever comes next as the rest of it. An answer
// that it swallowed so is never given again, and a printer that waits for one serves nothing else. The answer may be
// due before the check that comes after the halt, while that check waits for the printer, or, once the job is aborted,
// before the next job begins.
TEST(SendEngine, AnswersWaitUntilACommandThatAHaltCutShortIsOver) {
  enum class Due { DuringTheHalt, DuringTheCheck, BetweenJobs };
  const std::string page = "A\x1D\x28\x4C\x02\x00\x30\x31"s + "B";
  for (const Due due : {Due::DuringTheHalt, Due::DuringTheCheck, Due::BetweenJobs}) {
    for (const bool resumed : {true, false}) {
      if (due == Due::BetweenJobs && resumed) continue;
      SCOPED_TRACE(std::string(due == Due::DuringTheHalt    ? "during the halt"
                               : due == Due::DuringTheCheck ? "during the check"
                                                            : "between the jobs") +
                   (resumed ? ", resumed" : ", aborted"));
      PrinterRig rig;
      rig.OpenReady();
      rig.Listen(kPiecedReply);
      rig.port.room = kCheck.size() + 3;  // the page stops two bytes into its block command
      StartJob(rig, page);
      ASSERT_NO_FATAL_FAILURE(due == Due::DuringTheHalt ? HandOverDuringAHalt(rig) : HaltAfterTheData(rig));
      rig.port.room = SIZE_MAX;
      rig.port.TakeWritten();
      const size_t checks = fakes::CountLogged("CheckEnableSendToPrinter,SelectQX");
      rig.Command({resumed ? PH_COMMAND_ASYNC_RESEND : PH_COMMAND_ASYNC_ABORT, kJob});
      if (!resumed) {
        Delay(3000);
        if (due == Due::BetweenJobs) {
          rig.printer.HandOver(kPieces);
          Delay(3000);
        }
        StartJob(rig, "next", Pages::Once, 2);
        EndJob(rig, 2);
      }
      if (due == Due::DuringTheCheck) {
        ASSERT_TRUE(rig.Await([&] { return fakes::CountLogged("CheckEnableSendToPrinter,SelectQX") > checks; }, 3000));
        Delay(100);
        rig.printer.HandOver(kPieces);
      }

      ASSERT_TRUE(rig.AwaitNotice(kPrinted, 1, 30'000))
          << testing::PrintToString(ToBytes(AsBytes(rig.port.TakeWritten().substr(0, 12))));
      Delay(1000);  // the next job may have printed before the printer began to hand over
      EXPECT_FALSE(rig.printer.HandingOver());
      EXPECT_THAT(rig.Events(kPiecedReply), ElementsAre(WholeReply()));
      EXPECT_EQ(rig.printer.Paper(), resumed ? "AAB" : "Anext");
    }
  }
}

// A port slower than the zeros' bound takes them over several writes, and they fill the command all the same: an
// answer that waits for them does not keep the job from going on.
TEST(SendEngine, ZerosThatTakeSeveralWritesFillTheCommandAHaltCutShort) {
  PrinterRig rig;
  rig.OpenReady();
  rig.port.room = kCheck.size() + 3;  // the page stops two bytes into its block command
  StartJob(rig, "A\x1D\x28\x4C\x02\x00\x30\x31"s + "B");
  ASSERT_NO_FATAL_FAILURE(HaltAfterTheData(rig));
  rig.printer.Blurt(AsBytes(kAcknowledgedReply));
  Delay(200);
  rig.port.room = 0;
  std::atomic<bool> over = false;
  platform::Thread line;
  ASSERT_TRUE(line.Start("slow line", [&] {
    while (!over) {
      Delay(100);
      rig.port.room += 400;  // 4000 bytes a second
    }
  }));
  rig.Command({PH_COMMAND_ASYNC_RESEND, kJob});
  const bool printed = rig.AwaitNotice(kPrinted, 1, 30'000);
  over = true;
  line.Join();
  rig.port.room = SIZE_MAX;
  EXPECT_TRUE(printed);
  EXPECT_EQ(fakes::CountLogged("Null Recover for Reprint"), 3u);
  EXPECT_EQ(rig.printer.Paper(), "A\x06"s + "AB");
}

// A halt that stops a page between two commands leaves none open: once the printer has answered the check that
// resumes the job, our answers go out between its pages again.
TEST(SendEngine, AnswersGoOutAgainOnceThePrinterHasAnsweredTheCheckAfterAHalt) {
  PrinterRig rig;
  rig.OpenReady();
  rig.Listen(kPiecedReply);
  rig.port.Script(kAskProcessId, "");  // the resumed job waits for its completion
  rig.port.room = kCheck.size() + 1;   // the page stops after its first command
  StartJob(rig, "AB");
  ASSERT_NO_FATAL_FAILURE(HaltAfterTheData(rig));
  rig.port.room = SIZE_MAX;
  rig.Command({PH_COMMAND_ASYNC_RESEND, kJob});
  ASSERT_TRUE(rig.AwaitNotice(kAllWritten));

  rig.printer.HandOver(kPieces);
  Delay(1000);
  EXPECT_FALSE(rig.printer.HandingOver());
  EXPECT_THAT(rig.Events(kPiecedReply), ElementsAre(WholeReply()));
  rig.printer.Blurt(AsBytes("\x37\x22   !\0"sv));
  EXPECT_TRUE(rig.AwaitNotice(kPrinted));
}

// The port takes nothing from before an answer is due until `ms` after an error that comes meanwhile, by when the job
// has seen the halt.
void TakeNothingUntilAfterAnError(PrinterRig& rig, uint32_t ms) {
  constexpr auto kHaltSeen = "SendThread,SendEvent,Reprint,WaitPID,1";
  const size_t halts = fakes::CountLogged(kHaltSeen);
  rig.port.room = 0;
  rig.printer.Blurt(AsBytes(kAcknowledgedReply));
  Delay(500);
  rig.printer.Blurt(AsBytes(kCutterErrorStatus));
  ASSERT_TRUE(rig.AwaitNotice(kPrintError));
  Delay(ms);
  EXPECT_EQ(fakes::CountLogged(kHaltSeen), halts + 1);
  rig.port.room = SIZE_MAX;
  Delay(3000);
}

// An answer that the port does not take when it is due is not lost, and waits out a halt that comes meanwhile: no
// write of it outlasts the halt, none goes out while the halt is pending, and it goes out once when the job goes on or
// ends.
TEST(SendEngine, AnAnswerThatThePortDidNotTakeWaitsOutAHalt) {
  // Each leaves the job halted, the port free, and nothing written since the error.
  const std::pair<const char*, std::function<void(PrinterRig&)>> troubles[] = {
      {"the printer takes nothing", [](PrinterRig& rig) { TakeNothingUntilAfterAnError(rig, 1000); }},
      // A write that the halt does not end would take the answer as the room comes back.
      {"the port refuses at once until just after the error",
       [](PrinterRig& rig) {
         rig.port.refusesAtOnce = true;
         TakeNothingUntilAfterAnError(rig, 100);
       }},
      {"another write holds the port until the error",
       [](PrinterRig& rig) {
         rig.port.room = 0;
         platform::Thread other;
         ASSERT_TRUE(other.Start("other writer", [&] {
           rig.port.WriteWithTimeout(AsBytes("other"sv), 1000);
           rig.port.room = SIZE_MAX;
           rig.port.TakeWritten();
           rig.printer.Blurt(AsBytes(kCutterErrorStatus));
         }));
         Delay(100);
         rig.printer.Blurt(AsBytes(kAcknowledgedReply));
         other.Join();
         Delay(3000);
       }},
  };
  for (const auto& [trouble, bringAbout] : troubles) {
    for (const bool resumed : {true, false}) {
      SCOPED_TRACE(std::string(trouble) + (resumed ? ", resumed" : ", aborted"));
      PrinterRig rig;
      rig.OpenReady();
      rig.port.Script(kAskProcessId, "");  // the job waits for its completion until the error
      StartJob(rig, "receipt");
      EndJob(rig);
      Delay(100);
      rig.port.TakeWritten();
      bringAbout(rig);
      EXPECT_EQ(rig.port.TakeWritten(), "");

      rig.port.Unscript(kAskProcessId);
      rig.Command({resumed ? PH_COMMAND_ASYNC_RESEND : PH_COMMAND_ASYNC_ABORT, kJob});
      if (resumed) {
        ASSERT_TRUE(rig.AwaitNotice(kPrinted));
      }
      Delay(3000);
      EXPECT_EQ(rig.printer.Paper(), resumed ? "receipt\x06receipt" : "receipt\x06");
    }
  }
}

// The check before the first page goes on through a halt, and so do the zeros that fill a command the halt may have
// left open, but our answers wait for the restart.
TEST(SendEngine, AnAnswerWaitsOutAHaltThatComesDuringTheFirstCheck) {
  PrinterRig rig;
  rig.OpenReady();
  rig.Listen(kPiecedReply);
  rig.printer.SetStalled(true);  // the checks go unanswered
  StartJob(rig, "receipt");
  EndJob(rig);
  Delay(100);
  rig.printer.Blurt(AsBytes(kCutterErrorStatus));
  ASSERT_TRUE(rig.AwaitNotice(kPrintError));
  Delay(600);
  rig.printer.HandOver(kPieces);  // while the first check still waits
  Delay(600);                     // its zeros and the next check have gone out
  EXPECT_EQ(std::ranges::count(rig.port.TakeWritten(), '\x81'), 0);

  rig.printer.SetStalled(false);
  rig.Command({PH_COMMAND_ASYNC_RESEND, kJob});
  ASSERT_TRUE(rig.AwaitNotice(kPrinted));
  EXPECT_THAT(rig.Events(kPiecedReply), ElementsAre(WholeReply()));
  EXPECT_EQ(rig.printer.Paper(), "receipt");
}

// A port that takes nothing holds an answer only for the leaving write's bound: an aborted job still ends.
TEST(SendEngine, AnAnswerThatThePortDoesNotTakeHoldsUpNoEnd) {
  PrinterRig rig;
  rig.OpenReady();
  rig.port.Script(kAskProcessId, "");  // the job waits for its completion
  StartJob(rig, "receipt");
  EndJob(rig);
  Delay(100);
  rig.port.room = 0;
  rig.printer.Blurt(AsBytes(kAcknowledgedReply));
  Delay(500);
  rig.Command({PH_COMMAND_ASYNC_ABORT, kJob});
  EXPECT_TRUE(sim::RunUntil([] { return fakes::WasLogged("SendThread,SendEvent,End,1"); }, 3000));
  rig.port.room = SIZE_MAX;
}

// ---- Commands ----

TEST(SendEngine, RefusesCommandsThatDoNotFit) {
  PrinterRig rig;
  rig.OpenReady();
  EXPECT_EQ(rig.Command({}), kBadArgument);
  EXPECT_EQ(rig.Command({PH_COMMAND_ASYNC_START}), kBadArgument);
  EXPECT_EQ(rig.Command({PH_COMMAND_ASYNC_LEAD}), kOk);
  EXPECT_EQ(rig.Command({5, kJob}), kOk);
  EXPECT_EQ(rig.Command({PH_COMMAND_ASYNC_ABORT, kJob}), kNoRecord);

  sim::State<sim::Machine>().refuseThreads = true;
  EXPECT_EQ(rig.Command({PH_COMMAND_ASYNC_START, kJob}), kNotFound);
  EXPECT_EQ(rig.Write("lost"), kSendRefused);
  sim::State<sim::Machine>().refuseThreads = false;
  EXPECT_EQ(rig.Command({PH_COMMAND_ASYNC_START, kJob}), kOk);
  EXPECT_EQ(rig.Command({PH_COMMAND_ASYNC_START, kJob}), kBusy);

  // A job without data vanishes without a notice, and its id is free again.
  EndJob(rig);
  EXPECT_EQ(rig.Command({PH_COMMAND_ASYNC_ABORT, kJob}), kNoRecord);
  rig.SetPower(false);
  ASSERT_TRUE(rig.AwaitState(device_state::kNotReady));
  EXPECT_EQ(rig.Command({PH_COMMAND_ASYNC_START, kJob}), kBusy);
  EXPECT_THAT(rig.Notices(), IsEmpty());

  PrtMgr_Unlock(rig.handle);
  EXPECT_EQ(rig.Command({PH_COMMAND_ASYNC_LEAD}), kNotLocked);
}

TEST(SendEngine, DataAfterTheEndOfAJobIsRefusedNotDropped) {
  PrinterRig rig;
  rig.OpenReady();
  rig.printer.SetStalled(true);
  StartJob(rig, "job");
  EndJob(rig);
  EXPECT_EQ(rig.Write("late"), kSendRefused);
  EXPECT_EQ(rig.written, 0u);
}

// ---- Synchronous sends ----

TEST(SendEngine, ASynchronousSendLosesItsMarksAndWaitsForNoPage) {
  PrinterRig rig;
  rig.OpenReady();
  EXPECT_EQ(rig.Write("A" + kMark + "B"), kOk);
  EXPECT_EQ(rig.port.TakeWritten(), "AB");
}

TEST(SendEngine, ABlockedSynchronousSendKeepsOthersOutUntilAnErrorCancelsIt) {
  PrinterRig rig;
  rig.OpenReady();
  rig.port.room = 2;
  platform::Thread other;
  ASSERT_TRUE(other.Start("other caller", [&] {
    Delay(100);
    uint32_t written = 0;
    EXPECT_EQ(PrtMgr_SendReceive(rig.handle, AsBytes("second"), &written), kSendRefused);
    EXPECT_EQ(rig.Command({PH_COMMAND_ASYNC_START, kJob}), kBusy);
    rig.printer.Blurt(AsBytes(kCoverOpenStatus));
    Delay(2000);
    rig.printer.Blurt(AsBytes(kCutterErrorStatus));
  }));
  const uint64_t start = sim::Now();
  EXPECT_EQ(rig.Write("ABCD"), error::kTimeout);
  EXPECT_EQ(rig.written, 2u);
  EXPECT_THAT(sim::Now() - start, testing::AllOf(testing::Ge(2100u), testing::Le(3200u)));
}

// ---- Print errors ----

TEST(SendEngine, AHaltedJobWaitsForTheRestartAndResendsOnlyTheUnconfirmedPage) {
  PrinterRig rig;
  rig.OpenReady();
  StartJob(rig, "one" + kMark);
  Delay(500);  // the page is confirmed before the next one exists
  rig.printer.LoadPaper(2);
  rig.Write("two" + kMark + "three");
  EndJob(rig);
  ASSERT_TRUE(rig.AwaitNotice(kPrintError));
  rig.SetPower(false);
  rig.printer.LoadPaper();
  Delay(500);
  rig.SetPower(true);
  rig.port.TakeWritten();
  Delay(3000);
  EXPECT_EQ(rig.port.TakeWritten(), "");

  rig.Command({PH_COMMAND_ASYNC_RESEND, kJob});
  ASSERT_TRUE(rig.AwaitNotice(kPrinted));
  EXPECT_EQ(rig.printer.Paper(), "onetwtwothree");
  EXPECT_THAT(rig.port.TakeWritten(), testing::StartsWith(kCheck + kStatusReports + "two"));
  EXPECT_THAT(rig.Notices(), ElementsAre(kDataComplete, kPrintError, kAllWritten, kPrinted));
}

TEST(SendEngine, AHaltDuringTheWaitForCompletionResendsTheLastPage) {
  for (uint64_t seed = 1; seed <= 8; ++seed) {
    sim::Restart(sim::Seed() * 100 + seed);
    PrinterRig rig;
    rig.OpenReady();
    rig.restartAtOnce = true;
    StartJob(rig, "one" + kMark);
    Delay(500);
    rig.printer.SetStalled(true);
    rig.Write("last");
    EndJob(rig);
    ASSERT_TRUE(rig.AwaitNotice(kAllWritten));
    rig.SetPower(false);
    ASSERT_TRUE(rig.AwaitNotice(kPrintError));
    rig.printer.SetStalled(false);
    rig.SetPower(true);

    ASSERT_TRUE(rig.AwaitNotice(kPrinted));
    EXPECT_EQ(rig.printer.Paper(), "onelast") << "seed " << seed;
    // The check that the power cycle called for has waited for the job, and has kept none of its notices back.
    EXPECT_TRUE(rig.AwaitState(device_state::kReady));
  }
}

// The halt's recovery runs while the job waits for its restart, and only a radio link has anything to clear.
TEST(SendEngine, AHaltClearsThePrinterBufferOfARadioLinkOnly) {
  for (const auto& [type, recovery, line] :
       {std::tuple{Type::Usb, ""s, "NullSend,ZeroByte"}, {Type::Bluetooth, kClear, "NullSend,0,0"}}) {
    PrinterRig rig({}, type);
    rig.OpenReady();
    rig.port.Script(kAskProcessId, "");  // the page stays unconfirmed, so the job is at work when the error comes
    StartJob(rig, "A" + kMark + "B");
    EndJob(rig);
    Delay(100);
    rig.port.TakeWritten();
    rig.printer.Blurt(AsBytes(kCutterErrorStatus));
    ASSERT_TRUE(rig.AwaitNotice(kPrintError));
    Delay(100);
    EXPECT_EQ(rig.port.TakeWritten(), recovery);
    EXPECT_EQ(fakes::CountLogged(line), 1u);
    EXPECT_FALSE(fakes::WasLogged("NullSend,NoSend"));

    rig.port.Unscript(kAskProcessId);
    rig.Command({PH_COMMAND_ASYNC_RESEND, kJob});
    ASSERT_TRUE(rig.AwaitNotice(kPrinted));
    EXPECT_EQ(rig.printer.Paper(), "AAB");  // the first page was never confirmed
  }
}

TEST(SendEngine, AWarningHaltsOnlyAJobWhosePagesMayBeResent) {
  PrinterRig rig;
  rig.OpenReady();
  StartJob(rig, "A", Pages::Once);
  Delay(100);
  rig.printer.Blurt(AsBytes(kCoverOpenStatus));
  EXPECT_FALSE(rig.AwaitNotice(kPrintError, 1, 500));

  rig.printer.Blurt(AsBytes(kCutterErrorStatus));
  ASSERT_TRUE(rig.AwaitNotice(kPrintError));
  EXPECT_EQ(rig.Command({PH_COMMAND_ASYNC_ABORT, kJob}), kOk);
  Delay(10);
  EXPECT_EQ(rig.Command({PH_COMMAND_ASYNC_ABORT, kJob}), kNoRecord);
  EXPECT_THAT(rig.Notices(), ElementsAre(kPrintError));
}

TEST(SendEngine, AWriteCutShortIsRepeatedFromThePageOrFromTheChunk) {
  for (const auto& [pages, paper] : {std::pair{Pages::Resendable, "abcabcde"}, {Pages::Once, "abccde"}}) {
    PrinterRig rig;
    rig.OpenReady();
    rig.restartAtOnce = true;
    StartJob(rig, "ab", pages);
    Delay(100);
    rig.port.room = 1;
    rig.Write("cde");
    EndJob(rig);
    Delay(100);
    rig.printer.Blurt(AsBytes(kCutterErrorStatus));
    ASSERT_TRUE(rig.AwaitNotice(kPrintError));
    rig.port.room = SIZE_MAX;
    ASSERT_TRUE(rig.AwaitNotice(kPrinted));
    EXPECT_EQ(rig.printer.Paper(), paper);
  }
}

TEST(SendEngine, ALateAnswerToACheckConfirmsNothing) {
  PrinterRig rig({{"ProcessID", "Type", "1"}});
  rig.OpenReady();
  rig.port.Script(kAskModelId, "");
  rig.port.Script(kAskStatusByte, "");
  StartJob(rig, "A");
  EndJob(rig);
  Delay(2500);  // three checks are stored
  for (int answer = 0; answer < 3; ++answer) {
    rig.printer.Blurt(Bytes{fakes::sample_model::kModelId});
    Delay(300);
  }
  EXPECT_THAT(rig.Notices(), ElementsAre(kDataComplete, kAllWritten));

  rig.printer.Blurt(Bytes{0x00});
  EXPECT_TRUE(rig.AwaitNotice(kPrinted));
}

TEST(SendEngine, ASilentPrinterGetsZerosOrOnARadioLinkTheClearCommand) {
  for (const auto& [type, recovery] : {std::pair{Type::Usb, std::string(10240, '\0')}, {Type::Bluetooth, kClear}}) {
    PrinterRig rig({}, type);
    rig.OpenReady();
    rig.port.Script(kAskModelId, "");
    StartJob(rig, "A");
    Delay(990);
    EXPECT_EQ(rig.port.TakeWritten(), kCheck);
    rig.port.Unscript(kAskModelId);
    Delay(100);
    EXPECT_EQ(rig.port.TakeWritten(), recovery + kCheck + "A");
  }
}

TEST(SendEngine, AJobTakesBackANetworkPrinterThatWasLetGo) {
  PrinterRig rig({}, Type::Tcp);
  rig.Open();
  ASSERT_EQ(PrtMgr_Lock(rig.handle, 1000), kOk);
  Delay(1000);
  rig.port.DropHold();
  StartJob(rig, "A");
  Delay(100);
  EXPECT_EQ(rig.port.PortLockCount(), 2u);
  EndJob(rig);
  ASSERT_TRUE(rig.AwaitNotice(kPrinted));
  EXPECT_EQ(rig.port.PortLockCount(), 1u);
}

// Monitoring of a network port starts with the lock, so the check and the job set out together.
TEST(SendEngine, TheCommandsOfACheckNeverEndUpInsideAJob) {
  for (uint64_t seed = 1; seed <= 10; ++seed) {
    sim::Restart(sim::Seed() * 100 + seed);
    PrinterRig rig({}, Type::Tcp);
    rig.Open();
    ASSERT_EQ(PrtMgr_Lock(rig.handle, 1000), kOk);
    Delay(seed % 3 * 10);
    while (rig.Command({PH_COMMAND_ASYNC_START, kJob}) == kBusy) Delay(200);
    rig.Write("AB");
    Delay(200);
    rig.Write("CD");
    EndJob(rig);
    ASSERT_TRUE(rig.AwaitNotice(kPrinted));
    EXPECT_THAT(rig.port.TakeWritten(), HasSubstr(kCheck + "ABCD" + kAskProcessId)) << "seed " << seed;
  }
}

TEST(SendEngine, ACloseEndsAJobInEveryState) {
  const std::function<void(PrinterRig&)> troubles[] = {
      [](PrinterRig& rig) { rig.port.power = PowerState::Offline; },
      [](PrinterRig& rig) { rig.printer.SetStalled(true); },
      [](PrinterRig& rig) { rig.port.room = kCheck.size() + 1; },
      [](PrinterRig& rig) { rig.port.Script(kAskProcessId, ""); },
      [](PrinterRig& rig) { rig.port.Script(kAskProcessId, kCutterErrorStatus); },
      [](PrinterRig&) {},  // waits for more data
  };
  for (const auto& trouble : troubles) {
    PrinterRig rig;
    rig.OpenReady();
    trouble(rig);
    Delay(200);
    StartJob(rig, "AB" + kMark);
    StartJob(rig, "next", Pages::Once, 2);
    Delay(1500);
    const uint64_t start = sim::Now();
    rig.Close();
    EXPECT_LE(sim::Now() - start, 1000u);
    EXPECT_THAT(sim::RunningThreads(), IsEmpty());
    EXPECT_THAT(rig.printer.Paper(), Not(HasSubstr("next")));
  }
}

TEST(StatusSeverity, RanksEachReport) {
  using enum Severity;
  const struct {
    uint32_t id;
    Bytes data;
    Severity severity;
    SeverityRules rules;
  } cases[] = {
      {0x50001, {0x04, 0x00, 0x03, 0x00}, Nothing},
      {0x50001, {0x08, 0x20, 0x00, 0x00}, Error},
      {0x50001, {0x08, 0x00, 0x00, 0x00}, Warning},
      {0x50001, {0x00, 0x40, 0x00, 0x00}, Warning},
      {0x50001, {0x08}, Nothing},
      {0x50001, {0x00, 0x20, 0x00}, Nothing},
      {0x50001, {0x00, 0x20, 0x00, 0x00, 0x00}, Nothing},
      {0x50001, {0x00, 0x00, 0x04, 0x00}, Warning},
      {0x50001, {0x00, 0x00, 0x04, 0x00}, Error, {.paperEndFails = true}},
      {0x50001, {}, Nothing},
      {0x50002, {0x41, 0x41}, Nothing},
      {0x50002, {0x40, 0x60}, Warning},
      {0x50002, {0x20}, Warning},
      {0x50006, {'0', '1'}, Nothing},
      {0x50006, {'1', '0'}, Warning},
      {0x50008, {0x00, 0x01, 0x00}, Nothing},
      {0x50008, {}, Warning},
      {0x50014, {}, Error, {.synchronousSendRuns = true}},
      {0x50015, {}, Error},
      {0x50015, {}, Nothing, {.synchronousSendRuns = true}},
      {0x50021, {0x1F}, Nothing},
      {0x50021, {0x5F}, Warning},
      {0x50021, {0x60}, Error},
      {0x50021, {0x78}, Nothing},
      {0x50022, {0x40, 0x40}, Nothing},
      {0x50022, {0x40, 0x41}, Warning},
      {0x60001, {2, 0, 0, 0}, Error},
      {0x60001, {3, 0, 0, 0}, Nothing},
      {0x60001, {}, Nothing},
      {0x60001, {2, 0, 0, 0, 0}, Nothing},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ClassifyStatus(c.id, c.data, c.rules), c.severity) << std::hex << c.id << testing::PrintToString(c.data);
  }
}

}  // namespace
}  // namespace ulvermon::rig
