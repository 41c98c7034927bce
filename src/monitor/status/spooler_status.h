#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "monitor/link/device_link.h"
#include "platform/lock.h"
#include "platform/spooler.h"

namespace ulvermon {

// The port's printer status bits, and how they are shown on each printer that the spooler serves through the port.
//
// statusLock guards everything here. Every operation takes it, and holds it across its spooler calls so that updates
// arrive in order; a caller holds it too when several steps belong together.
class SpoolerStatus {
 public:
  explicit SpoolerStatus(DeviceLink& link) : link_(link) {}

  platform::Lock& statusLock() { return statusLock_; }

  uint32_t statusWord();
  // Stores `status` and passes it on to the spooler.
  void UpdatePrinterStatus(uint32_t status);
  void SetBits(uint32_t bits);
  void ClearBits(uint32_t bits);

  // These count from the next update on. The first answers the name that it replaces.
  std::u16string ExchangeDeviceName(std::u16string name);
  void SetExtendedStatus(uint16_t extendedStatus);
  void SetOfflineAnalysis(bool on);

 private:
  // False when the printer shows what it should already.
  bool UpdatePrinter(const platform::PrinterInfo& printer);
  bool DeviceServes(std::u16string_view driverName) const;
  // Some devices work on while off line. Their troubles are hidden until the extended status shows a real obstacle.
  uint32_t ApplyOfflineCommandAnalysis(uint32_t status, std::u16string_view driverName);

  DeviceLink& link_;
  platform::Lock statusLock_;
  uint32_t statusWord_ = 0;
  std::u16string deviceName_;
  uint16_t extendedStatus_ = 0;
  bool offlineAnalysisOn_ = true;
};

}  // namespace ulvermon
