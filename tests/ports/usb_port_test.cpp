#include "base/error_codes.h"
#include "fakes/buffer_wire.h"
#include "fakes/log_reader.h"
#include "fakes/parallel_port.h"
#include "platform/clock.h"
#include "ports/port_monitor_usb.h"
#include "ports/port_testing.h"
#include "sim/sim.h"
#include "sim/usb_device.h"

namespace ulvermon {
namespace {

using platform::Delay;
using testing::ElementsAre;

struct UsbBench {
  UsbBench() { Attach(port, u"USB002", below.handle(), below.Table()); }

  fakes::BufferWire printer;
  sim::UsbPrinter& neighbour = sim::AddUsbPrinter(1, nullptr);
  sim::UsbPrinter& device = sim::AddUsbPrinter(2, &printer);
  fakes::ParallelPort below;
  PortListener listener;
  CPortMonitorUSB port;
};

class UsbPort : public testing::Test, protected UsbBench {};

TEST_F(UsbPort, TalksToTheDeviceWithItsNumberAndClosesUnderAPendingRead) {
  ASSERT_TRUE(RVD_OpenPort(port, u"USB002"));
  listener.ListenTo(port);
  EXPECT_EQ(neighbour.openHandles, 0);
  EXPECT_EQ(below.Snapshot().timeouts.value().writeTotalConstant, 1000u);
  EXPECT_TRUE(fakes::WasLogged("--,,,CPortMonitorUSB::Open,USBPort," + ToUtf8(device.path)));
  EXPECT_EQ(port.WriteWithTimeout(AsBytes("receipt"), 1000), Moved(7));
  EXPECT_EQ(printer.Heard(), "receipt");
  EXPECT_THAT(device.vendorRequests, ElementsAre(0x11, 0x12));
  printer.Say("ok");
  Delay(502);
  EXPECT_EQ(listener.Data(), "ok");

  RVD_ClosePort(port);
  EXPECT_EQ(sim::Now(), 502u);
  EXPECT_THAT(sim::RunningThreads(), testing::IsEmpty());
  EXPECT_EQ(device.openHandles, 0);
  EXPECT_EQ(below.Snapshot().openPorts, 0);
  EXPECT_EQ(port.Write(AsBytes("late"), 0), PortIoResult{error::kInvalidHandle});
  EXPECT_FALSE(port.StartDocPort(u"Till", 1, 1, nullptr));
}

TEST_F(UsbPort, OpensWithoutADeviceButNotWithoutThePortBelow) {
  below.Update([](auto& state) { state.refuseOpen = true; });
  EXPECT_FALSE(port.Open(u"USB002"));
  EXPECT_FALSE(below.Snapshot().timeouts);
  below.Update([](auto& state) { state.refuseOpen = false; });
  ASSERT_TRUE(port.Open(u"USB002"));
  EXPECT_EQ(port.Write(AsBytes("a"), 0), Moved(1));
  port.Close();

  for (const char16_t* name : {u"USB003", u"USB"}) {
    port.SetPortName(name);
    ASSERT_TRUE(port.Open(name));
    EXPECT_EQ(port.GetDeviceName(), std::nullopt);
    EXPECT_EQ(port.GetPowerState(), PowerState::PowerOff);
    EXPECT_EQ(port.Write(AsBytes("a"), 0), Moved(0));
    port.Close();
  }
}

TEST_F(UsbPort, ReadsThePowerStateFromThePortStatus) {
  ASSERT_TRUE(port.Open(u"USB002"));
  const std::pair<uint32_t, PowerState> cases[] = {{0x18, PowerState::Ready},
                                                   {0x38, PowerState::Offline},
                                                   {0x10, PowerState::Offline},
                                                   {0x08, PowerState::PowerOff}};
  for (const auto& [status, expected] : cases) {
    device.portStatus = status;
    EXPECT_EQ(port.GetPowerState(), expected) << status;
  }
  port.GetPowerState();
  EXPECT_EQ(fakes::CountLogged("--,,,CPortMonitorUSB::GetPowerState,PortStatus,"), 4u);
  EXPECT_TRUE(fakes::WasLogged("--,,,CPortMonitorUSB::GetPowerState,PortStatus,56"));
}

TEST_F(UsbPort, AWriteThatThePrinterStopsTakingCountsWhatItTook) {
  ASSERT_TRUE(port.Open(u"USB002"));
  device.room = 3;
  EXPECT_EQ(port.Write(AsBytes("receipt"), 0), Moved(3));
  EXPECT_EQ(sim::Now(), 4 * 2000u);
  Bytes expected{0x11, 0x20, 0x12};
  for (int call = 0; call < 3; ++call) Append(expected, Bytes{0x11, 0x20, 0x12, 0x21, 0x20, 0x12, 0x21});
  EXPECT_EQ(device.vendorRequests, expected);

  device.room = SIZE_MAX;
  Delay(1000);
  EXPECT_EQ(printer.Heard(), "rec");  // nothing stayed pending
}

TEST_F(UsbPort, AStalledPipeIsResetAndWrittenAgainAtOnce) {
  ASSERT_TRUE(port.Open(u"USB002"));
  device.stalled = true;
  EXPECT_EQ(port.Write(AsBytes("receipt"), 0), Moved(7));
  EXPECT_EQ(sim::Now(), 0u);
  EXPECT_THAT(device.vendorRequests, ElementsAre(0x11, 0x20, 0x12, 0x21, 0x12));
  EXPECT_EQ(printer.Heard(), "receipt");
}

TEST_F(UsbPort, BelievesNoCountBeyondTheDataAndManagesWithoutOne) {
  ASSERT_TRUE(port.Open(u"USB002"));
  device.claimedCount = 0xFFFFFFF0;
  EXPECT_EQ(port.Write(AsBytes("one"), 0), Moved(3));
  device.answersCount = false;
  EXPECT_EQ(port.Write(AsBytes("two"), 0), Moved(3));
  device.answersCount = true;
  device.room = 1;
  EXPECT_EQ(port.Write(AsBytes("three"), 0), Moved(5));
  EXPECT_EQ(printer.Heard(), "onetwot");
}

TEST_F(UsbPort, KeepsTheRestOfAPacketForTheNextRead) {
  ASSERT_TRUE(port.Open(u"USB002"));
  printer.Say("abcde");
  Bytes small(3), large(1000);
  EXPECT_EQ(port.Read(small), Moved(3));
  printer.Say(std::string(900, 'x'));
  EXPECT_EQ(port.Read(large), Moved(2));
  EXPECT_EQ(AsChars(Slice(large, 0, 2)), "de");
  EXPECT_EQ(port.Read(large), Moved(512));
}

TEST(UsbReplug, HealsUnderAPendingReadAndWrite) {
  for (uint64_t seed = 1; seed <= 20; ++seed) {
    sim::Restart(seed);
    UsbBench bench;
    ASSERT_TRUE(RVD_OpenPort(bench.port, u"USB002"));
    bench.listener.ListenTo(bench.port);
    bench.printer.SetRoom(0);
    platform::Thread sender;
    ASSERT_TRUE(sender.Start("sender", [&] { bench.port.WriteWithTimeout(AsBytes("receipt"), 5000); }));
    Delay(100 + sim::Random(3) * 50);

    bench.device.Unplug();
    Delay(300);
    EXPECT_EQ(bench.device.openHandles, 0);
    bench.printer.SetRoom(SIZE_MAX);
    bench.printer.Say("back");
    bench.device.Plug();
    Delay(120);
    EXPECT_EQ(bench.printer.Heard(), "receipt");
    EXPECT_EQ(bench.listener.Data(), "back");
    EXPECT_THAT(bench.listener.States(), ElementsAre(PowerState::PowerOff, PowerState::Ready));
    EXPECT_EQ(fakes::CountLogged("--,,,CPortMonitorUSB::GetPowerState,USBPort," + ToUtf8(bench.device.path)), 1u);
  }
}

}  // namespace
}  // namespace ulvermon
