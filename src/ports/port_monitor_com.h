#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "platform/lock.h"
#include "platform/serial_device.h"
#include "platform/thread.h"
#include "ports/port_monitor.h"
#include "ports/shared_device.h"

namespace ulvermon {

// A serial port. The spooler may have put its own pipe in front of the port's DOS name, so the device is opened under
// a private name that leads past it. While open, a thread keeps the line's settings in step with the registry.
//
// Open and Close belong to one thread at a time. settingsLock_ and linesLock_ are never held together.
class CPortMonitorCOM final : public CPortMonitor {
 public:
  ~CPortMonitorCOM() override { Shutdown(); }

  Type GetPortType() const override { return Type::Serial; }
  bool Open(const std::u16string& portName) override;
  bool Close() override;
  uint32_t Lock(uint32_t timeout) override;
  uint32_t Unlock() override;
  // Neither ever reports an error; the count tells.
  PortIoResult Write(ByteView data, uint32_t timeout) override;
  PortIoResult Read(MutableByteView buffer) override;
  PowerState GetPowerState() override;
  ServiceSettings ExportSettings() const override;

 private:
  struct Lines {
    bool dsr;
    bool cts;
  };

  void RemoveDosName();
  void SetupComm();
  void SetTimeouts(uint32_t writeTimeout);
  void SettingsThread();
  std::optional<Lines> GetFlowState(platform::SerialDevice& device);
  PowerState GetXonXoffPowerState(platform::SerialDevice& device);

  SharedDevice<platform::SerialDevice> device_;
  std::u16string openedPortName_;  // changes only while the settings thread does not run

  platform::Lock settingsLock_;  // held while settings are applied, so that none change once Lock has returned
  std::u16string appliedSettings_;
  uint32_t lockCount_ = 0;

  platform::Lock linesLock_;  // guards what we remember of the lines, which outlasts a close
  bool linesSeen_ = false;
  PowerState lastLineState_ = PowerState::PowerOff;
  std::optional<bool> heldByXoff_;
  std::optional<uint32_t> lastModemStatus_;

  platform::Thread settingsThread_;
};

}  // namespace ulvermon
