// The serial port on the pseudo-terminal of serial_test.sh. A terminal has no modem lines, and Wine cannot define a DOS
// name as long as the port's private one, so the power state and that name are left to the simulation.

#include "platform/clock.h"
#include "platform/dos_device.h"
#include "platform/serial_device.h"
#include "ports/port_monitor_com.h"
#include "ports/port_testing.h"

namespace ulvermon {
namespace {

constexpr char16_t kDevicePath[] = u"\\\\.\\NON_SPOOLED_COM7";

class WineSerial : public testing::Test {
 protected:
  WineSerial() { platform::AddDosDevice(u"COM7", u"\\Device\\Serial6"); }
  ~WineSerial() override { platform::RemoveDosDevice(u"COM7"); }
};

TEST_F(WineSerial, MovesBytesBothWaysWithTheRegistrysSettings) {
  PutText(kSerialPortsKey, u"COM7:", u"19200,n,8,1");
  PortListener listener;
  CPortMonitorCOM port;
  ASSERT_TRUE(RVD_OpenPort(port, u"COM7:"));
  listener.ListenTo(port);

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
  const auto device = platform::SerialDevice::Open(kDevicePath);
  ASSERT_TRUE(device);
  EXPECT_EQ(device->State().value().baudRate, 19200u);
}

TEST_F(WineSerial, APendingReadIsCancelledAndTakesNoLaterBytes) {
  const auto device = platform::SerialDevice::Open(kDevicePath);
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
