#include "base/error_codes.h"
#include "fakes/network_printer.h"
#include "platform/clock.h"
#include "ports/port_monitor_tcp.h"
#include "ports/port_testing.h"
#include "sim/sim.h"
#include "sim/socket.h"

namespace ulvermon {
namespace {

using platform::Delay;
using testing::IsEmpty;

struct TcpBench {
  TcpBench() {
    SetAddress(fakes::kPrinterAddressText);
    Attach(port, u"IP_1");
  }

  static void SetAddress(const char16_t* address) {
    fakes::Spooler().AddPort(u"IP_1", u"Standard TCP/IP Port", address);
  }

  void Print(std::string_view text) {
    ASSERT_EQ(port.Lock(5000), error::kSuccess);
    EXPECT_EQ(port.WriteWithTimeout(AsBytes(text), 5000), Moved(static_cast<uint32_t>(text.size())));
    port.Unlock();
  }

  fakes::NetworkPrinter printer;
  fakes::NetworkPrinter moved{{192, 0, 2, 11}};
  PortListener listener;
  CPortMonitorTCP port;
};

class TcpPort : public testing::Test, protected TcpBench {
 protected:
  const std::vector<std::string> printersThreads = sim::RunningThreads();
};

TEST_F(TcpPort, PrintsAndHearsThePrintersDataAndPowerState) {
  EXPECT_EQ(port.GetPowerState(), PowerState::PowerOff);
  ASSERT_TRUE(RVD_OpenPort(port, u"IP_1"));
  listener.ListenTo(port);
  EXPECT_EQ(port.LastPowerState(), PowerState::Ready);

  ASSERT_EQ(port.Lock(5000), error::kSuccess);
  EXPECT_TRUE(port.IsLocked());
  EXPECT_EQ(port.WriteWithTimeout(AsBytes("receipt"), 5000), Moved(7));
  EXPECT_TRUE(printer.SendBack(AsBytes("ok")));
  EXPECT_TRUE(sim::RunUntil([&] { return listener.Data().ends_with("ok"); }, 5000));
  port.Unlock();
  EXPECT_FALSE(port.IsLocked());
  EXPECT_EQ(AsChars(printer.Received()), "receipt");

  printer.PowerOff();
  EXPECT_TRUE(sim::RunUntil([&] { return port.LastPowerState() == PowerState::PowerOff; }, 20'000));
  RVD_ClosePort(port);
  EXPECT_THAT(sim::RunningThreads(), testing::IsSubsetOf(printersThreads));
  EXPECT_EQ(port.Lock(5000), error::kTimeout);
  EXPECT_EQ(port.Write(AsBytes("late"), 1000), PortIoResult{error::kTimeout});
}

TEST_F(TcpPort, AFailedOpenLeavesNothingOfTheLibraryBehind) {
  fakes::Spooler().Fail(fakes::SpoolerCall::QueryPort, error::kAccessDenied, 1);
  EXPECT_FALSE(RVD_OpenPort(port, u"IP_1"));
  SetAddress(u"");
  EXPECT_FALSE(RVD_OpenPort(port, u"IP_1"));
  EXPECT_EQ(sim::RunningThreads(), printersThreads);
  EXPECT_EQ(fakes::Spooler().OpenHandles(), 0u);
}

TEST_F(TcpPort, TakesItsSettingsFromThePortOrElseTheMonitor) {
  const std::u16string portKey = kMonitorKey + std::u16string(u"\\IP_1");
  PutNumber(kMonitorKey, u"MonitorInterval", 5000);
  PutNumber(portKey, u"MonitorInterval", 500);
  PutText(kMonitorKey, u"SnmpCommunity", u"backroom");
  bool communitySent = false;
  sim::State<sim::Network>().onDatagram = [&](sim::Datagram& datagram) {
    if (AsChars(datagram.bytes).find("backroom") != std::string_view::npos) communitySent = true;
  };
  PutNumber(portKey, u"SnmpEnterprise", 4242);
  printer.Change([](auto& settings) { settings.community = "backroom", settings.enterprise = 4242; });

  ASSERT_TRUE(port.Open(u"IP_1"));
  const uint32_t before = printer.TawlRequests(fakes::tawl::kStatus);
  Delay(5001);
  EXPECT_NEAR(printer.TawlRequests(fakes::tawl::kStatus) - before, 10, 1);
  port.Close();
  EXPECT_TRUE(communitySent);
  sim::State<sim::Network>().onDatagram = nullptr;
}

TEST(TcpLock, GivesUpOnAPrinterHeldElsewhereEvenAcrossTheTickWrap) {
  sim::Restart(1, 0xFFFFF000);
  TcpBench bench;
  bench.printer.Change([](auto& settings) { settings.claimedHolder = fakes::kOtherHostAddress; });
  ASSERT_TRUE(bench.port.Open(u"IP_1"));
  const uint32_t asked = bench.printer.TawlRequests(fakes::tawl::kLockOwner);
  const uint64_t start = sim::Now();
  EXPECT_EQ(bench.port.Lock(0), error::kTimeout);
  const uint64_t attempt = sim::Now() - start;
  EXPECT_EQ(bench.printer.TawlRequests(fakes::tawl::kLockOwner) - asked, 1u);  // one attempt, and no pause for another
  EXPECT_LT(attempt, 100u);
  EXPECT_EQ(bench.port.Lock(10'000), error::kTimeout);
  EXPECT_THAT(sim::Now() - start - attempt, testing::AllOf(testing::Ge(10'000u), testing::Le(10'100u + attempt)));
  EXPECT_FALSE(bench.port.IsLocked());
}

TEST_F(TcpPort, FollowsANewAddressOnlyAfterTheJobEvenIfItsHoldWasDropped) {
  ASSERT_TRUE(port.Open(u"IP_1"));
  ASSERT_EQ(port.Lock(5000), error::kSuccess);
  SetAddress(u"192.0.2.11");
  port.OnEvent(netio::PORT_EVENT_LOCK_STATE, 1, &netio::kLockDropped, {});
  EXPECT_FALSE(port.IsLocked());
  Delay(3000);
  EXPECT_EQ(port.Write(AsBytes("old"), 1000), Moved(3));
  port.Unlock();

  Delay(1001);
  Print("new");
  EXPECT_EQ(AsChars(printer.Received()), "old");
  EXPECT_EQ(AsChars(moved.Received()), "new");
}

TEST_F(TcpPort, KeepsTryingAnAddressThatAnotherPortStillUses) {
  fakes::Spooler().AddPort(u"IP_2", u"Standard TCP/IP Port", u"192.0.2.11");
  CPortMonitorTCP rival;
  ASSERT_TRUE(rival.Open(u"IP_2"));
  ASSERT_TRUE(port.Open(u"IP_1"));
  SetAddress(u"192.0.2.11");
  Delay(2500);
  EXPECT_EQ(port.Lock(5000), error::kTimeout);
  EXPECT_EQ(port.Write(AsBytes("lost"), 1000), PortIoResult{error::kTimeout});

  rival.Close();
  Delay(1001);
  Print("new");
  EXPECT_EQ(AsChars(moved.Received()), "new");
}

TEST(TcpReconnect, AJobThatMeetsItGoesWholeToOnePrinterOrIsRefused) {
  int printed = 0;
  for (uint64_t seed = 1; seed <= 25; ++seed) {
    sim::Restart(seed);
    TcpBench bench;
    ASSERT_TRUE(bench.port.Open(u"IP_1"));
    bench.SetAddress(u"192.0.2.11");
    Delay(1000);  // to the very tick at which the watch thread wakes
    for (uint32_t turns = sim::Random(40); turns > 0; --turns) platform::Ticks();
    if (bench.port.Lock(5000) != error::kSuccess) continue;
    EXPECT_EQ(bench.port.WriteWithTimeout(AsBytes("rec"), 5000), Moved(3));
    Delay(2000);
    EXPECT_EQ(bench.port.WriteWithTimeout(AsBytes("eipt"), 5000), Moved(4));
    bench.port.Unlock();
    EXPECT_THAT((std::vector{bench.printer.Received(), bench.moved.Received()}),
                testing::UnorderedElementsAre(IsEmpty(), ToBytes(AsBytes("receipt"))));
    ++printed;
  }
  EXPECT_GT(printed, 0);
}

}  // namespace
}  // namespace ulvermon
