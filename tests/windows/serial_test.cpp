// The serial port on a pseudo-terminal from with_terminal.sh. A terminal has no modem lines, so the power state is
// left to the simulation.

#include <algorithm>
#include <cstdlib>

#include "platform/clock.h"
#include "platform/dos_device.h"
#include "platform/serial_device.h"
#include "ports/port_monitor_com.h"
#include "ports/port_testing.h"

namespace ulvermon {
namespace {

class WineSerial : public testing::Test {
 protected:
  void SetUp() override {
    const char* terminal = std::getenv("ULVERMON_TERMINAL");
    ASSERT_NE(terminal, nullptr) << "run this through with_terminal.sh";
    std::u16string target = u"\\??\\Z:" + Widen(terminal);
    std::ranges::replace(target, u'/', u'\\');
    platform::RemoveDosDevice(u"COM61");
    ASSERT_TRUE(platform::AddDosDevice(u"COM61", target));
  }

  void TearDown() override { platform::RemoveDosDevice(u"COM61"); }
};

TEST_F(WineSerial, MovesBytesBothWaysWithTheRegistrysSettings) {
  PutText(kSerialPortsKey, u"COM61:", u"19200,n,8,1");
  PortListener listener;
  CPortMonitorCOM port;
  ASSERT_TRUE(RVD_OpenPort(port, u"COM61:"));
  listener.ListenTo(port);
  EXPECT_EQ(platform::DosDeviceTargets(u"NON_SPOOLED_COM61"), platform::DosDeviceTargets(u"COM61"));

  std::string sent, expected;
  for (int line = 0; line < 500; ++line) {
    sent += "line " + std::to_string(line) + "\n";
    expected += "LINE " + std::to_string(line) + "\n";
  }
  EXPECT_EQ(port.WriteWithTimeout(AsBytes(sent), 10'000), Moved(static_cast<uint32_t>(sent.size())));
  const Deadline deadline = platform::DeadlineIn(20'000);
  while (listener.Data().size() < sent.size() && !deadline.Reached(platform::Ticks())) platform::Delay(10);
  EXPECT_EQ(listener.Data(), expected);

  RVD_ClosePort(port);
  EXPECT_EQ(platform::DosDeviceTargets(u"NON_SPOOLED_COM61"), std::nullopt);
  const auto device = platform::SerialDevice::Open(u"\\\\.\\COM61");
  ASSERT_TRUE(device);
  EXPECT_EQ(device->State().value().baudRate, 19200u);
}

TEST_F(WineSerial, APendingReadIsCancelledAndTakesNoLaterBytes) {
  const auto device = platform::SerialDevice::Open(u"\\\\.\\COM61");
  ASSERT_TRUE(device);
  ASSERT_TRUE(device->SetTimeouts({.readTotalConstant = 20'000}));
  const platform::Event cancel(platform::Event::Mode::Manual, true);
  Bytes first(2), second(2);
  EXPECT_EQ(device->Read(first, {&cancel}).end, platform::Transfer::End::GivenUp);

  EXPECT_EQ(device->Write(AsBytes("ok"), {}).count, 2u);
  EXPECT_EQ(device->Read(second, {}).count, 2u);
  EXPECT_EQ(AsChars(second), "OK");
  EXPECT_EQ(first, Bytes(2));
}

}  // namespace
}  // namespace ulvermon
