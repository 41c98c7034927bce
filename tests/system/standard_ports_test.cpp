/*
 * Runs print jobs through the monitor over the standard cables and checks the paper, the commands
 * the spooler got and the status it holds. OnCable owns the Station and the helper that prints a
 * first job; the fixtures mix it in and differ only in how they pick the cable. Tests act as the
 * spooler and as the shop by turns, and simulated time passes while they wait. The station must be
 * open before a job is submitted.
 */
#include <gmock/gmock.h>

#include "fakes/sample_model.h"
#include "platform/last_error.h"
#include "system/station.h"

namespace ulvermon::system_test {
namespace {

using platform::JobCommand;
using testing::ElementsAre;
namespace status = platform::printer_status;

constexpr uint32_t kPatience = 60'000;

class OnCable {
 protected:
  explicit OnCable(Cable cable) : station(cable) { fakes::InstallSampleModel(); }

  // Leaves the port open, the printer checked, and job 1 on paper.
  void PrintFirstJob() {
    // An ASSERT returns from this helper alone, so callers wrap the call in
    // ASSERT_NO_FATAL_FAILURE to stop as well.
    ASSERT_TRUE(station.Open());
    ASSERT_TRUE(station.Submit(1, "first"));
    ASSERT_TRUE(AwaitFate(1, kPatience));
    platform::Delay(1000);
  }

  Station station;
};

class StandardPort : public testing::TestWithParam<Cable>, protected OnCable {
 protected:
  StandardPort() : OnCable(GetParam()) {}
};

INSTANTIATE_TEST_SUITE_P(EachCable, StandardPort, testing::ValuesIn(kStandardCables));

TEST_P(StandardPort, PrintsJobsBackToBackAndTellsTheDriverOfThePrinter) {
  ASSERT_TRUE(station.Open());
  ASSERT_TRUE(station.Submit(1, JobData(1, 2)));
  ASSERT_TRUE(station.Submit(2, "plain"));
  ASSERT_TRUE(AwaitFate(2, kPatience));
  // AwaitFate returns at the first command; the extra time lets the status fall back to 0 and
  // would bring out a second command for job 2.
  platform::Delay(10'000);

  EXPECT_EQ(station.Paper(), PageText(1, 0) + PageText(1, 1) + "plain");
  for (uint32_t job : {1u, 2u})
    EXPECT_THAT(fakes::Spooler().JobCommands(job), ElementsAre(JobCommand::LastPageEjected));
  EXPECT_EQ(station.Status(), 0u);
  const auto portKind = fakes::Spooler().DriverData(station.queue(), u"device.printer.Port");
  ASSERT_TRUE(portKind);
  // The stored kind is the enumerator's own number, 3 for Cable::Usb, so reordering Cable breaks
  // this.
  EXPECT_EQ(ReadLittleEndian<uint32_t>(portKind->bytes), static_cast<uint32_t>(GetParam()));
}

TEST_P(StandardPort, ResendsThePageThatPowerCutShortAndNoOther) {
  ASSERT_NO_FATAL_FAILURE(PrintFirstJob());
  // PageText(2, 0) is 27 bytes, so paper for 32 holds page 0 and the first five bytes of page 1,
  // "[2.1 ".
  station.printer().LoadPaper(PageText(2, 0).size() + 5);
  ASSERT_TRUE(station.Submit(2, JobData(2, 3)));
  ASSERT_TRUE(sim::RunUntil([&] { return station.Status() & status::kPaperOut; }, kPatience));

  station.SetPower(false);
  platform::Delay(15'000);
  station.printer().LoadPaper();
  station.SetPower(true);
  ASSERT_TRUE(AwaitFate(2, kPatience));
  EXPECT_EQ(station.Paper(), "first" + PageText(2, 0) + PageText(2, 1).substr(0, 5) + PageText(2, 1) + PageText(2, 2));
}

TEST_P(StandardPort, DeletesAJobWithoutPageMarksWhenPowerFails) {
  ASSERT_NO_FATAL_FAILURE(PrintFirstJob());
  // Stalled before the job arrives, the printer puts none of it on paper; with no page mark there
  // is no page to resend, so the job's fate is Delete.
  station.printer().SetStalled(true);
  ASSERT_TRUE(station.Submit(2, "never printed"));
  platform::Delay(1000);
  station.SetPower(false);
  ASSERT_TRUE(AwaitFate(2, kPatience));
  EXPECT_THAT(fakes::Spooler().JobCommands(2), ElementsAre(JobCommand::Delete));

  station.printer().SetStalled(false);
  station.SetPower(true);
  ASSERT_TRUE(station.Submit(3, "next"));
  ASSERT_TRUE(AwaitFate(3, kPatience));
  EXPECT_EQ(station.Paper(), "firstnext");
}

class SerialPort : public testing::Test, protected OnCable {
 protected:
  SerialPort() : OnCable(Cable::Serial) {}
};

class ParallelPort : public testing::Test, protected OnCable {
 protected:
  ParallelPort() : OnCable(Cable::Parallel) {}
};

TEST_F(ParallelPort, ADocumentThatCannotStartLeavesThePortFreeForTheNextJob) {
  constexpr uint32_t kRefusal = 31;
  ASSERT_NO_FATAL_FAILURE(PrintFirstJob());
  station.portBelow().Update([&](auto& state) { state.refuseStart = kRefusal; });
  EXPECT_FALSE(station.StartJob(2));
  EXPECT_EQ(platform::LastError(), kRefusal);

  station.portBelow().Update([](auto& state) { state.refuseStart.reset(); });
  // A job left open in the send engine keeps the next one from ever ending; this bounds the wait for it.
  sim::After(kPatience, [] {
    if (fakes::Spooler().JobCommands(3).empty()) fakes::Spooler().CancelJob(3);
  });
  ASSERT_TRUE(station.Submit(3, "next"));
  ASSERT_TRUE(AwaitFate(3, kPatience));
  EXPECT_THAT(fakes::Spooler().JobCommands(3), ElementsAre(JobCommand::LastPageEjected));
  EXPECT_EQ(station.Paper(), "firstnext");
}

TEST_F(SerialPort, TheSpoolerHearsOfStatusAndOfTheLastAnswerWithin25Ms) {
  constexpr uint32_t kTarget = 25;
  ASSERT_NO_FATAL_FAILURE(PrintFirstJob());
  for (uint32_t job = 2; job < 12; ++job) {
    platform::Delay(job * 7);  // to meet the read thread at another point of its round
    station.printer().SetCoverOpen(true);
    EXPECT_TRUE(sim::RunUntil([&] { return station.Status() & status::kDoorOpen; }, kTarget));
    station.printer().SetCoverOpen(false);
    platform::Delay(1000);

    ASSERT_TRUE(station.StartJob(job) && station.Write("receipt"));
    platform::Delay(1000);
    // The stall begins after the data was written and before the job ends, so the last answer is
    // held back and the 25 ms count from the moment the stall is lifted.
    station.printer().SetStalled(true);
    ASSERT_TRUE(station.EndJob());
    platform::Delay(1000 + job * 7);
    // Zero patience makes this a single look: no fate may be reported while the printer is
    // stalled.
    ASSERT_FALSE(AwaitFate(job, 0));
    station.printer().SetStalled(false);
    EXPECT_TRUE(sim::RunUntil([&] { return AwaitFate(job, 0); }, kTarget));
  }
}

}  // namespace
}  // namespace ulvermon::system_test
