#include "fakes/sample_model.h"
#include "monitor_fixture.h"
#include "settings/driver_setting_printer_data.h"
#include "settings/driver_setting_unidrv_registry.h"

namespace ulvermon {
namespace {

using namespace std::string_view_literals;

// The driver's settings of one printer, as the driver would read them.
struct DriverView {
  explicit DriverView(std::u16string_view name = u"Till")
      : printer(platform::Printer::Open(name, platform::PrinterAccess::Use).value()) {}

  platform::Printer printer;
  CDriverSettingUniDrvRegistry keywords{printer.Handle()};
  CDriverSettingPrinterData values{printer.Handle()};
};

class DeviceInformation : public MonitorTest {
 protected:
  DeviceInformation() {
    fakes::InstallSampleModel();
    constexpr auto kBlob =
        "device_printer_ColumnMode\0I9\0\ndevice_printer_FontInformation\0Snone\0\n"
        "device_printer_ChineseEncode\0Snone\0\ndevice_printer_Resolution\0I9\0\n"sv;
    Spooler().PutDriverData(u"Till", u"FeatureKeyword", {platform::data_type::kBinary, ToBytes(AsBytes(kBlob))});
    Spooler().PutDriverData(u"Till", u"FeatureKeywordSize",
                            {platform::data_type::kDword, ToBytes(ImageOf(static_cast<uint32_t>(kBlob.size())))});
  }

  static std::optional<int32_t> PortKind(std::u16string_view printer = u"Till") {
    return DriverView(printer).values.GetInt(u"device.printer.Port");
  }
};

TEST_F(DeviceInformation, IsWrittenOnceAfterThreeSeconds) {
  Spooler().DenyClientsFullAccess();
  Open();
  Pass(2999);
  EXPECT_EQ(PortKind(), std::nullopt);
  Pass(1);
  const DriverView driver;
  EXPECT_EQ(driver.keywords.GetInt(u"device.printer.ColumnMode"), 1);
  EXPECT_EQ(driver.keywords.GetInt(u"device.printer.Resolution"), 0);
  EXPECT_EQ(driver.values.GetInt(u"device.printer.raster.compresion"), 1);
  EXPECT_EQ(PortKind(), 3);
  Pass(60'000);
  EXPECT_EQ(Spooler().Calls(fakes::SpoolerCall::UpdateDirectory), 1U);
}

TEST_F(DeviceInformation, EachReadyStateTranslatesTheDevicesTextsAgain) {
  const struct {
    const char16_t *fontText, *portText, *fontSet, *encoding;
    int32_t portKind;
  } cases[] = {
      {u"CHINA GB2312", u"COM1", u"SC", u"GB23", 1},
      {u"CHINA GB2312 GB18030", u"DHCP NET", u"SC", u"GB18", 4},
      {u"KOREA KANJI", u"BT", u"JP", u"GB18", 5},
      {u"kanji", u"usb", u"ANK", u"GB18", 0},
  };
  Open();
  for (const auto& test : cases) {
    below_.SetProperty(u"/Id.FontInformation", test.fontText);
    below_.SetProperty(u"/PortType", test.portText);
    below_.SetDeviceState(1);
    Pass(3000);
    const DriverView driver;
    EXPECT_EQ(driver.keywords.GetString(u"device.printer.FontInformation"), test.fontSet);
    EXPECT_EQ(driver.keywords.GetString(u"device.printer.ChineseEncode"), test.encoding);
    EXPECT_EQ(PortKind(), test.portKind);
  }
}

TEST_F(DeviceInformation, GoesOnlyToSiblingDriversThatListenOnThisPort) {
  Spooler().AddPrinter({.name = u"Sibling", .driverName = u"VORAN QX-K420 Ticket"});
  Spooler().AddPrinter({.name = u"Other ending", .driverName = u"VORAN QX-K420 Label"});
  Spooler().AddPrinter({.name = u"Other model", .driverName = u"VORAN QX-K510 Receipt"});
  Spooler().AddPrinter({.name = u"Other port", .portNames = u"WLNPRT002"});
  Spooler().AddPrinter({.name = u"One way", .attributes = 0});
  Open();
  Pass(3000);
  EXPECT_EQ(PortKind(u"Sibling"), 3);
  for (const char16_t* name : {u"Other ending", u"Other model", u"Other port", u"One way"})
    EXPECT_FALSE(PortKind(name));
}

TEST_F(DeviceInformation, AFailedReadSettlesThePortAndIsTriedAgain) {
  below_.SetProperty(u"/Id.FontInformation", std::nullopt);
  Open();
  Pass(4000);
  EXPECT_THAT(below_.TakeCalls(), ElementsAre("lock", "unlock"));
  EXPECT_EQ(PortKind(), std::nullopt);
  below_.SetProperty(u"/Id.FontInformation", u"THAI");
  Pass(3000);
  EXPECT_EQ(DriverView().keywords.GetString(u"device.printer.FontInformation"), u"SA");
}

TEST_F(DeviceInformation, WhatTheModelLacksIsNeitherAskedForNorWritten) {
  fakes::InstallSampleModel(
      {{"GetInfo", "MultiFont", "0"}, {"GetInfo", "CustomizeValue", "12"}, {"ChineseEncode", "Type", "0"}});
  below_.SetProperty(u"/Id.FontInformation", std::nullopt);
  Open();
  Pass(3000);
  const DriverView driver;
  EXPECT_EQ(driver.keywords.GetInt(u"device.printer.ColumnMode"), 9);
  EXPECT_EQ(driver.keywords.GetString(u"device.printer.ChineseEncode"), u"none");
  EXPECT_EQ(PortKind(), 3);
}

}  // namespace
}  // namespace ulvermon
