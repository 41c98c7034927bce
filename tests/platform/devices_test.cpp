#include <gmock/gmock.h>

#include "platform/dos_device.h"
#include "platform/serial_device.h"
#include "platform/usb_device.h"

namespace ulvermon::platform {
namespace {

TEST(DosDevice, ANameLeadsToItsTargetUntilItIsRemoved) {
  const std::u16string name = u"COM8";  // Wine cannot define a longer one
  ASSERT_TRUE(AddDosDevice(name, u"\\Device\\Nowhere"));
  EXPECT_EQ(DosDeviceTargets(name), std::vector<std::u16string>{u"\\Device\\Nowhere"});
  EXPECT_FALSE(SerialDevice::Open(u"\\\\.\\" + name));
  EXPECT_TRUE(RemoveDosDevice(name));
  EXPECT_EQ(DosDeviceTargets(name), std::nullopt);
}

TEST(SerialSettings, TheFlowLetterChoosesWhatHoldsOutputBack) {
  SerialState state;
  ASSERT_TRUE(ParseSerialSettings(u"19200,n,8,1,p", state));
  EXPECT_TRUE(state.dsrFlow && state.ctsFlow && !state.xonXoffFlow);
  ASSERT_TRUE(ParseSerialSettings(u"38400,e,7,2,x", state));
  EXPECT_TRUE(!state.dsrFlow && !state.ctsFlow && state.xonXoffFlow);
  EXPECT_FALSE(ParseSerialSettings(u"nonsense", state));
  EXPECT_EQ(state.baudRate, 38400u);
}

TEST(Devices, WhatIsNotThereIsNotFound) {
  int notAHandle = 0;
  EXPECT_FALSE(IsCommHandle(&notAHandle));
  EXPECT_THAT(ListUsbPrinters(), testing::IsEmpty());
  EXPECT_FALSE(UsbDevice::Open(u"\\\\?\\usb#nothing"));
}

}  // namespace
}  // namespace ulvermon::platform
