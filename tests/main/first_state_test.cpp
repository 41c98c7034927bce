// ctest runs each simulated test in a process of its own, so that a test meets the library just as its replay, run
// alone, does: what lives as long as the process is in its first state when the test begins. Run twice, this test
// shows it in whichever run comes second. A program run whole by hand shares one process among its tests, and there
// every run but the first fails.

#include <gmock/gmock.h>

#include "fakes/log_reader.h"
#include "logging/log_front.h"
#include "prtmgr/bench.h"

namespace ulvermon {
namespace {

class EachTest : public testing::TestWithParam<int> {};

TEST_P(EachTest, MeetsTheLibraryInItsFirstState) {
  EXPECT_FALSE(GetLogFront().IsInitialized()) << "an earlier test of this process chose the log's back end";
  Bench bench;
  ASSERT_EQ(bench.Open(), prtmgr_result::kOk);
  EXPECT_EQ(bench.handle.number, 1u) << "an earlier test of this process numbered handles";
  EXPECT_TRUE(fakes::WasLogged("PrtMgr_Open,BENCH1:"));
  EXPECT_EQ(PrtMgr_Close(bench.handle), prtmgr_result::kOk);
}

INSTANTIATE_TEST_SUITE_P(Twice, EachTest, testing::Range(0, 2));

}  // namespace
}  // namespace ulvermon
