#include "fakes/log_reader.h"
#include "printer_rig.h"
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

TEST(PowerReports, OnlyAWellFormedPowerOnRecoversWhileAnOfflinePrinterIsAsked) {
  constexpr std::string_view kRecovered = "RecoverACError,Prepare Device Using,Recover AC Error";
  rig::PrinterRig rig;
  rig.printer.SetCoverOpen(true);
  rig.port.power = PowerState::Offline;
  // Unanswered, the questions of why it is off line take seconds, and the power reports come meanwhile.
  for (const char* request : {"\x01\x00", "\x02\x00", "\x03\x00", "\x04\x00", "\x05\x00", "\x06\x00", "\x00\x01",
                              "\x00\x02", "\x07\x01", "\x07\x02", "\x08\x01", "\x08\x02", "\x08\x03"}) {
    rig.port.Script("\x10\x04" + std::string(request, 2), "");
  }
  rig.Open();
  ASSERT_TRUE(sim::RunUntil([] { return fakes::CountLogged("GetOfflineState,Check,GetOfflineState") > 0; }, 20'000));
  CStatusEventManager& events = HandleList_Find(rig.handle.number)->Context().StatusEvents();
  for (const Bytes& report : kPowerOnButMalformed) {
    SCOPED_TRACE(testing::PrintToString(report));
    events.PostEvent(PHE_PORT_POWER, report);
    platform::Delay(100);
    EXPECT_EQ(fakes::CountLogged(kRecovered), 0u);
  }
  events.PostEvent(PHE_PORT_POWER, Numbers({0}));
  platform::Delay(100);
  EXPECT_EQ(fakes::CountLogged(kRecovered), 1u);
}

TEST(PowerReports, OnlyAWellFormedPowerLossAbandonsAHalfReadResponse) {
  constexpr std::string_view kStatusParsed = "ResponseEvent[00050001]";
  Bench bench;
  bench.OpenReady();
  const auto parsedAcross = [&](ByteView report) {
    const size_t parsed = fakes::CountLogged(kStatusParsed);
    bench.port.printer.Blurt(Bytes{0x14, 0x00});  // the first half of an automatic status
    bench.Pass(20);
    bench.Context().StatusEvents().PostEvent(PHE_PORT_POWER, report);
    bench.Pass(20);
    bench.port.printer.Blurt(Bytes{0x00, 0x00});
    bench.Pass(2000);
    return fakes::CountLogged(kStatusParsed) > parsed;
  };
  for (const Bytes& report : kPowerOffButMalformed) {
    SCOPED_TRACE(testing::PrintToString(report));
    EXPECT_TRUE(parsedAcross(report));
  }
  EXPECT_FALSE(parsedAcross(Numbers({2})));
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

// The printer manager's own answer for the power is the latest report, which a malformed one has replaced.
TEST(PowerReports, OnlyAWellFormedPowerOnLetsASendGoOut) {
  Bench bench;
  bench.OpenReady();
  ASSERT_EQ(PrtMgr_Lock(bench.handle, 0), kOk);
  const auto sendsAfter = [&](ByteView report) {
    bench.Context().StatusEvents().PostEvent(PHE_PORT_POWER, report);
    bench.Pass(100);
    return PrtMgr_SendReceive(bench.handle, AsBytes("x"), nullptr, 0, 1000) == kOk;
  };
  for (const Bytes& report : kPowerOnButMalformed) {
    SCOPED_TRACE(testing::PrintToString(report));
    EXPECT_FALSE(sendsAfter(report));
  }
  EXPECT_TRUE(sendsAfter(Numbers({0})));
  EXPECT_EQ(PrtMgr_Unlock(bench.handle), kOk);
}

TEST(PowerReports, OnlyAWellFormedPowerOnKeepsMonitoringOnDemandAfterTheLastUnlock) {
  const auto monitoringAfter = [](ByteView report) {
    Bench bench(kOnDemand);
    EXPECT_EQ(bench.Open(), kOk);
    EXPECT_EQ(PrtMgr_Lock(bench.handle, 0), kOk);
    bench.Pass(3500);
    bench.Context().StatusEvents().PostEvent(PHE_PORT_POWER, report);
    bench.Pass(100);
    EXPECT_EQ(PrtMgr_Unlock(bench.handle), kOk);
    bench.Pass(5000);
    return bench.port.open.load();
  };
  for (const Bytes& report : kPowerOnButMalformed) {
    SCOPED_TRACE(testing::PrintToString(report));
    EXPECT_FALSE(monitoringAfter(report));
  }
  EXPECT_TRUE(monitoringAfter(Numbers({0})));
}

}  // namespace
}  // namespace ulvermon
