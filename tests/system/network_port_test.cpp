/*
 * Checks that a network print job interrupted by another host goes on from the page that was cut.
 * The job is fed in two parts around the rival's visit, and the whole paper is then compared with
 * what should be on it. A job before and a job after show that the port prints on both sides of
 * the fault.
 */
#include <gmock/gmock.h>

#include "fakes/sample_model.h"
#include "system/station.h"

namespace ulvermon::system_test {
namespace {

using platform::Delay;
using platform::JobCommand;
using testing::ElementsAre;
using testing::StartsWith;

constexpr uint32_t kPatience = 60'000;

class NetworkPort : public testing::Test {
 protected:
  // The station member is constructed before this body runs, so the model is in place by the time
  // a test opens the port, but not earlier.
  NetworkPort() { fakes::InstallSampleModel(); }

  Station station{Cable::Network};
};

// The rival comes when the first page is confirmed and half of the second written; its reset may cut that half short.
TEST_F(NetworkPort, ResendsTheCutPageOnceAnotherHostHasLetThePrinterGo) {
  ASSERT_TRUE(station.Open());
  ASSERT_TRUE(station.Submit(1, "first"));
  ASSERT_TRUE(AwaitFate(1, kPatience));
  Delay(1000);

  const std::string data = JobData(2, 3);
  const size_t half = data.find(PageText(2, 1)) + PageText(2, 1).size() / 2;
  ASSERT_TRUE(station.StartJob(2) && station.Write(data.substr(0, half)));
  ASSERT_TRUE(sim::RunUntil([&] { return station.Paper().find(PageText(2, 0)) != std::string::npos; }, kPatience));
  Delay(1000);
  station.SetTakenByAnotherHost(true);
  ASSERT_TRUE(station.Write(data.substr(half)) && station.EndJob());
  Delay(10'000);
  EXPECT_TRUE(fakes::Spooler().JobCommands(2).empty()) << "the job waits for the printer";
  station.SetTakenByAnotherHost(false);

  ASSERT_TRUE(AwaitFate(2, kPatience));
  EXPECT_THAT(fakes::Spooler().JobCommands(2), ElementsAre(JobCommand::LastPageEjected));
  ASSERT_TRUE(station.Submit(3, "next"));
  ASSERT_TRUE(AwaitFate(3, kPatience));
  EXPECT_EQ(station.Status(), 0u);

  const std::string before = "first" + PageText(2, 0), after = PageText(2, 1) + PageText(2, 2) + "next";
  const std::string paper = station.Paper();
  ASSERT_THAT(paper, StartsWith(before));
  ASSERT_GE(paper.size(), before.size() + after.size());
  // What is left over must be the cut copy of page 1: if 7 bytes of it came out, they have to be
  // that page's first 7, and 0 is accepted too. The size check above keeps the subtraction from
  // wrapping.
  const size_t cutLength = paper.size() - before.size() - after.size();
  EXPECT_THAT(PageText(2, 1), StartsWith(paper.substr(before.size(), cutLength))) << paper;
  EXPECT_EQ(paper.substr(before.size() + cutLength), after) << paper;
}

}  // namespace
}  // namespace ulvermon::system_test
