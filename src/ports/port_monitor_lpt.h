#pragma once

#include <atomic>
#include <cstdint>
#include <string>

#include "ports/next_port_monitor.h"
#include "ports/port_monitor.h"
#include "ports/shared_device.h"

namespace ulvermon {

// A parallel port. Data and the driver's controls alike go through the port monitor below, on one handle and from
// several threads at once. Open and Close belong to one thread at a time.
class CPortMonitorLPT final : public CPortMonitor {
 public:
  ~CPortMonitorLPT() override { Shutdown(); }

  Type GetPortType() const override { return Type::Parallel; }
  bool Open(const std::u16string& portName) override;
  bool Close() override;
  bool StartDocPort(const char16_t* printerName, uint32_t jobId, uint32_t level, const void* docInfo) override;
  bool EndDocPort() override;
  // Both fail only when there is nothing below to call; otherwise the count tells.
  PortIoResult Write(ByteView data, uint32_t timeout) override;
  PortIoResult Read(MutableByteView buffer) override;
  PowerState GetPowerState() override;

 private:
  static constexpr uint16_t kDefaultWriteMode = 1;

  bool Control(const CNextPortMonitor& port, uint32_t code, ByteView in, MutableByteView out) const;
  uint16_t QueryWriteMode(const CNextPortMonitor& port) const;
  void Negotiate(const CNextPortMonitor& port) const;

  SharedDevice<CNextPortMonitor> port_;
  std::atomic<uint16_t> writeMode_ = kDefaultWriteMode;  // an IEEE 1284 mode mask
};

}  // namespace ulvermon
