#include "monitor/info/driver_data.h"

#include "base/text.h"
#include "logging/log.h"
#include "platform/last_error.h"
#include "settings/driver_setting_printer_data.h"
#include "settings/driver_setting_unidrv_registry.h"

namespace ulvermon {
namespace {

constexpr uint32_t kDeflateBit = 0x08;
constexpr uint32_t kSecondResolutionBit = 0x02;

// In both tables the first word that the device's text contains decides.
constexpr struct {
  std::u16string_view word;
  const char16_t* fontSet;
} kFontSets[] = {{u"KANJI", u"JP"}, {u"CHINA", u"SC"}, {u"TAIWAN", u"TC"}, {u"THAI", u"SA"}, {u"KOREA", u"KR"}};

constexpr struct {
  std::u16string_view word;
  int32_t kind;
} kPortKinds[] = {{u"COM", 1}, {u"LPT", 2}, {u"USB", 3}, {u"NET", 4}, {u"BT", 5}, {u"DHCP", 6}};

const char16_t* FontSet(std::u16string_view fontText) {
  for (const auto& [word, fontSet] : kFontSets) {
    if (Contains(fontText, word)) return fontSet;
  }
  return u"ANK";
}

const char16_t* ChineseEncoding(std::u16string_view fontText) {
  return Contains(fontText, u"GB2312") && !Contains(fontText, u"GB18030") ? u"GB23" : u"GB18";
}

int32_t PortKind(std::u16string_view portText) {
  for (const auto& [word, kind] : kPortKinds) {
    if (Contains(portText, word)) return kind;
  }
  return 0;
}

std::u16string_view FirstTwoWords(std::u16string_view text) {
  const size_t firstBlank = text.find(u' ');
  return firstBlank == text.npos ? text : text.substr(0, text.find(u' ', firstBlank + 1));
}

}  // namespace

bool TakesDeviceInfo(const platform::PrinterInfo& printer, std::u16string_view driverName) {
  return !driverName.empty() && printer.driverName.starts_with(FirstTwoWords(driverName)) &&
         printer.driverName.ends_with(driverName.back()) &&
         (printer.attributes & platform::printer_attribute::kEnableBidi) != 0;
}

void UpdatePrinterData(const std::u16string& printerName, const DeviceInfo& info) {
  const auto printer = platform::Printer::Open(printerName, platform::PrinterAccess::All);
  if (!printer) {
    WriteLog(kLogTrace, u"-- LM::UpdatePrinterData(%s) SetPrinterData failed <%08x>", Verbatim(printerName),
             platform::LastError());
    return;
  }

  CDriverSettingUniDrvRegistry keywords(printer->Handle());
  CDriverSettingPrinterData values(printer->Handle());
  if (info.columnMode) keywords.SetInt(u"device.printer.ColumnMode", static_cast<int32_t>(*info.columnMode));
  if (info.fontText) keywords.SetStringW(u"device.printer.FontInformation", FontSet(*info.fontText));
  if (info.hasChineseEncoding) {
    keywords.SetStringW(u"device.printer.ChineseEncode", ChineseEncoding(info.fontText.value_or(u"")));
  }
  // The driver reads this key with one "s".
  if (info.deflateSupport)
    values.SetInt(u"device.printer.raster.compresion", *info.deflateSupport & kDeflateBit ? 1 : 0);
  if (info.portText) values.SetInt(u"device.printer.Port", PortKind(*info.portText));
  if (info.resolution) keywords.SetInt(u"device.printer.Resolution", *info.resolution & kSecondResolutionBit ? 1 : 0);
  printer->UpdateDirectoryEntry();
}

}  // namespace ulvermon
