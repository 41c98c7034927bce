#include "fakes/log_reader.h"
#include "prtmgr/bench.h"

namespace ulvermon {
namespace {

using namespace monitoring_status;
using namespace prtmgr_result;

constexpr std::string_view kRunStart = "DeviceCheckThread,Prepare Device Using,Start";

// Reports of the port's power that are not four bytes long, each of which would say "on" or "off" in its first bytes.
const Bytes kPowerOnButMalformed[] = {{}, {0, 0}, {0, 0, 0}, {0, 0, 0, 0, 0, 0, 0, 0}};
const Bytes kPowerOffButMalformed[] = {{2, 0}, {2, 0, 0, 0, 0, 0, 0, 0}};

TEST(PowerReports, OnlyAWellFormedPowerOnStartsTheCheckThatAPowerLossCalledFor) {
  Bench bench;
  bench.OpenReady();
  CStatusEventManager& events = bench.Context().StatusEvents();
  const auto checksAfter = [&](ByteView report) {
    events.PostNumber(PHE_PORT_POWER, 2);
    bench.Pass(1000);
    const size_t runs = fakes::CountLogged(kRunStart);
    events.PostEvent(PHE_PORT_POWER, report);
    bench.Pass(1000);
    return fakes::CountLogged(kRunStart) > runs;
  };
  for (const Bytes& report : kPowerOnButMalformed) {
    SCOPED_TRACE(testing::PrintToString(report));
    EXPECT_FALSE(checksAfter(report));
  }
  EXPECT_TRUE(checksAfter(Numbers({0})));
}

TEST(PowerReports, OnlyAWellFormedPowerLossEndsMonitoringOnDemand) {
  Bench bench(kOnDemand);
  ASSERT_EQ(bench.Open(), kOk);
  ASSERT_EQ(PrtMgr_Lock(bench.handle, 0), kOk);
  bench.Pass(3500);
  ASSERT_EQ(PrtMgr_Unlock(bench.handle), kOk);
  ASSERT_TRUE(bench.port.open);
  for (const Bytes& report : kPowerOffButMalformed) {
    SCOPED_TRACE(testing::PrintToString(report));
    bench.Context().StatusEvents().PostEvent(PHE_PORT_POWER, report);
    bench.Pass(5000);
    EXPECT_TRUE(bench.port.open);
  }
  bench.Context().StatusEvents().PostEvent(PHE_PORT_POWER, Numbers({2}));
  bench.Pass(5000);
  EXPECT_FALSE(bench.port.open);
}

}  // namespace
}  // namespace ulvermon
