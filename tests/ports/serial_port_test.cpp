#include "fakes/buffer_wire.h"
#include "fakes/log_reader.h"
#include "platform/clock.h"
#include "platform/dos_device.h"
#include "ports/port_monitor_com.h"
#include "ports/port_testing.h"
#include "sim/dos_device.h"
#include "sim/serial_device.h"
#include "sim/sim.h"

namespace ulvermon {
namespace {

using platform::Delay;

class SerialPort : public testing::Test {
 protected:
  void Configure(std::u16string_view settings) { PutText(kSerialPortsKey, u"COM1:", settings); }

  void OpenWith(std::u16string_view settings) {
    Configure(settings);
    ASSERT_TRUE(port.Open(u"COM1:"));
  }

  PowerState StateWith(bool dsr, bool cts, bool xoff = false) {
    line.dsr = dsr;
    line.cts = cts;
    line.xoff = xoff;
    return port.GetPowerState();
  }

  fakes::BufferWire printer;
  sim::SerialLine& line = sim::AddSerialLine(u"COM1", &printer);
  PortListener listener;
  CPortMonitorCOM port;
};

TEST_F(SerialPort, MovesBytesBothWaysPastTheSpoolersPipe) {
  platform::AddDosDevice(u"NON_SPOOLED_COM1", u"\\Device\\LeftBehind");
  Configure(u"9600,n,8,1,p");
  ASSERT_TRUE(RVD_OpenPort(port, u"COM1:"));
  listener.ListenTo(port);
  EXPECT_EQ(platform::DosDeviceTargets(u"NON_SPOOLED_COM1"), std::vector<std::u16string>{u"\\Device\\Serial0"});
  EXPECT_EQ(line.timeouts.readInterval, 3u);
  EXPECT_EQ(line.timeouts.readTotalConstant, 50u);

  printer.SetRoom(3);
  EXPECT_EQ(port.WriteWithTimeout(AsBytes("receipt"), 1500), Moved(3));
  EXPECT_EQ(sim::Now(), 2010u);
  printer.SetRoom(SIZE_MAX);
  EXPECT_EQ(port.WriteWithTimeout(AsBytes("eipt"), 1500), Moved(4));
  EXPECT_EQ(printer.Heard(), "receipt");
  printer.Say(std::string(1500, 's'));
  Delay(100);
  EXPECT_EQ(listener.Data(), std::string(1500, 's'));

  RVD_ClosePort(port);
  EXPECT_FALSE(line.open);
  EXPECT_EQ(platform::DosDeviceTargets(u"NON_SPOOLED_COM1"), std::nullopt);
  EXPECT_EQ(port.GetPowerState(), PowerState::PowerOff);
}

TEST_F(SerialPort, AFailedOpenLeavesNoDosName) {
  auto& names = sim::State<sim::DosDevices>().targets;
  names[u"COM2"] = {u"\\device\\namedpipe\\spooler\\com2"};
  line.broken = true;
  for (const char16_t* name : {u"COM1:", u"COM2:", u"COM3:"}) EXPECT_FALSE(port.Open(name));
  EXPECT_EQ(names.size(), 2u);
}

TEST_F(SerialPort, ClosingEndsAWriteThatTheLineHoldsBack) {
  OpenWith(u"9600,n,8,1,p");
  line.dsr = false;
  platform::Thread sender;
  ASSERT_TRUE(sender.Start("sender", [&] { EXPECT_EQ(port.Write(AsBytes("held"), 60'000), Moved(0)); }));
  Delay(100);
  port.Close();
  sender.Join();
  EXPECT_EQ(sim::Now(), 100u);
}

TEST_F(SerialPort, NewSettingsWaitForTheEndOfAJob) {
  OpenWith(u"9600,n,8,1");
  port.Unlock();  // unmatched, and of no consequence
  Configure(u"9600,N,8,1");
  Delay(1001);
  EXPECT_EQ(line.stateChanges, 1);

  port.Lock(0);
  Configure(u"0,n,8,1");
  Delay(3000);
  EXPECT_EQ(line.state.baudRate, 9600u);
  port.Unlock();
  Delay(1000);
  EXPECT_EQ(line.state.baudRate, 0u);
  port.Write(AsBytes("a"), 700);
  EXPECT_EQ(line.timeouts.readInterval, 1u);
  EXPECT_EQ(line.timeouts.writeTotalConstant, 700u);
}

TEST_F(SerialPort, ThePowerStateFollowsTheLineThatControlsTheFlow) {
  OpenWith(u"9600,n,8,1,p");
  EXPECT_TRUE(line.state.dsrFlow);
  EXPECT_FALSE(line.state.ctsFlow);
  for (bool dsrFlow : {true, false}) {
    line.state.dsrFlow = dsrFlow;
    EXPECT_EQ(StateWith(true, false), PowerState::Ready);
    EXPECT_EQ(StateWith(false, true), PowerState::LineDown);
  }
  line.state.ctsFlow = true;
  EXPECT_EQ(StateWith(false, true), PowerState::Ready);
  EXPECT_EQ(StateWith(true, false), PowerState::LineDown);
  line.broken = true;
  EXPECT_EQ(port.GetPowerState(), PowerState::PowerOff);
  EXPECT_EQ(fakes::CountLogged("CPortMonitorCOM::GetFlowState,DSRCTS:10"), 2u);
}

TEST_F(SerialPort, UnderXonXoffTheLinesCountOnlyOnceSeen) {
  OpenWith(u"9600,n,8,1,x");
  const struct {
    bool dsr, cts, xoff;
    PowerState expected;
  } steps[] = {
      {false, false, false, PowerState::Ready},    {false, false, true, PowerState::LineDown},
      {false, true, true, PowerState::Offline},    {true, false, false, PowerState::Ready},
      {false, false, false, PowerState::PowerOff}, {false, false, false, PowerState::Ready},
      {false, false, true, PowerState::Offline},
  };
  for (const auto& step : steps) {
    EXPECT_EQ(StateWith(step.dsr, step.cts, step.xoff), step.expected) << "step " << &step - steps;
  }

  // What the port has seen of the lines outlasts a close.
  port.Close();
  ASSERT_TRUE(port.Open(u"COM1:"));
  EXPECT_EQ(StateWith(false, false, true), PowerState::Offline);
}

TEST(SerialClose, LeavesNoThreadAndNoDeviceHoweverSoonItComes) {
  for (uint64_t seed = 1; seed <= 20; ++seed) {
    sim::Restart(seed);
    const sim::SerialLine& line = sim::AddSerialLine(u"COM1", nullptr);
    PutText(kSerialPortsKey, u"COM1:", u"9600,n,8,1");
    CPortMonitorCOM port;
    ASSERT_TRUE(RVD_OpenPort(port, u"COM1:"));
    RVD_ClosePort(port);
    EXPECT_THAT(sim::RunningThreads(), testing::IsEmpty());
    EXPECT_FALSE(line.open);
    EXPECT_EQ(platform::DosDeviceTargets(u"NON_SPOOLED_COM1"), std::nullopt);
  }
}

TEST_F(SerialPort, ExportsAsMuchAsItsSettingsText) {
  port.SetPortName(u"COM1:");
  const std::pair<const char16_t*, ExportedNumbers> cases[] = {
      {u"2000,e,7,2,x", {{5, 2400}, {8, 2}, {7, 8}, {9, 2}, {10, 2}}},
      {u"57601,o,8,1,p", {{5, 115200}, {8, 1}, {7, 8}, {9, 1}, {10, 0}}},
      {u"9600,n,8", {{5, 9600}, {8, 0}, {7, 8}, {9, 1}}},
      {u"-1,", {{5, 115200}, {8, 0}, {7, 8}}},
      {u"300", {{5, 1200}}},
      {u"", {}},
  };
  for (const auto& [settings, expected] : cases) {
    Configure(settings);
    EXPECT_EQ(ExportsOf(port), expected) << ToUtf8(settings);
  }
}

}  // namespace
}  // namespace ulvermon
