#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "platform/lock.h"
#include "ports/next_port_monitor.h"
#include "ports/port_monitor.h"
#include "ports/usb_print_io.h"

namespace ulvermon {

// A USB port. It is opened in the port monitor below, but data and status go straight to the device. A printer that is
// unplugged and comes back is found again by the next GetPowerState.
class CPortMonitorUSB final : public CPortMonitor {
 public:
  ~CPortMonitorUSB() override;

  Type GetPortType() const override { return Type::Usb; }
  bool Open(const std::u16string& portName) override;
  bool Close() override;
  bool StartDocPort(const char16_t*, uint32_t, uint32_t, const void*) override { return open_; }
  bool EndDocPort() override { return open_; }
  // Both fail only on a closed port; otherwise the count tells. A write keeps to the device's own time-outs.
  PortIoResult Write(ByteView data, uint32_t timeout) override;
  PortIoResult Read(MutableByteView buffer) override;
  PowerState GetPowerState() override;
  // The device path.
  std::optional<std::u16string> GetDeviceName() const override;
  DeviceNameQuestion DeviceNameApart() const override;

 private:
  std::optional<uint16_t> ReopenAndGetStatus();

  platform::Lock deviceLock_;               // held to open, reopen or close; reads and writes never take it
  std::unique_ptr<CNextPortMonitor> port_;  // open, or null
  std::optional<uint16_t> lastPortStatus_;

  std::atomic<bool> open_ = false;
  CUsbPrintIO io_;
};

}  // namespace ulvermon
