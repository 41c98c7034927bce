#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/spooler.h"

namespace ulvermon {

// What the driver needs to know about the connected device. What is missing is not written.
struct DeviceInfo {
  std::optional<uint32_t> columnMode;
  std::optional<std::u16string> fontText;
  bool hasChineseEncoding = false;
  std::optional<uint32_t> deflateSupport;
  std::optional<std::u16string> portText;
  std::optional<uint32_t> resolution;
};

// Whether a printer's driver is a sibling of `driverName` that listens to the device.
bool TakesDeviceInfo(const platform::PrinterInfo& printer, std::u16string_view driverName);

// Writes `info` into a printer's driver data, in the driver's own terms.
void UpdatePrinterData(const std::u16string& printerName, const DeviceInfo& info);

}  // namespace ulvermon
