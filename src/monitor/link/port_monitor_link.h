#pragma once

#include "monitor/link/device_link.h"
#include "ports/next_port_monitor.h"

namespace ulvermon {

// The way to a device on one of the driver's own ports: private control requests to the port monitor below.
class PortMonitorLink final : public DeviceLink {
 public:
  explicit PortMonitorLink(const PortArguments& arguments)
      : nextMonitor_(arguments, CNextPortMonitor::Opening::PlainOrExtended) {}

  const std::u16string& CopyNameString() const override { return nextMonitor_.Names().portName; }

  bool Connect() override { return nextMonitor_.IsOpen() || nextMonitor_.Open(); }
  void Disconnect() override { nextMonitor_.Close(); }
  void Register(uint32_t eventId, const EventRegistration& registration) override;
  void Unregister(uint32_t eventId, const EventRegistration& registration) override;
  bool LogsDeviceChanges() const override { return true; }

  bool LockPort() override { return Request(PH_PORT_LOCK, {}, {}); }
  void UnlockPort() override { Request(PH_PORT_UNLOCK, {}, {}); }
  void ReportJobState(JobState state) override { Request(PH_JOB_STATE, ImageOf(state), {}); }
  bool MeansNotReadyYet(uint32_t startError) const override;

  bool StartDocument(const JobRequest& job) override { return nextMonitor_.StartDocument(job); }
  bool Write(ByteView data, uint32_t& written) override { return nextMonitor_.WritePort(data, written).yes; }
  void EndDocument() override { nextMonitor_.EndDocument(); }

  // On a serial port the setting is switched on for as long as any job runs, unless the user has it on anyway.
  void SetWaitInsertion() override;
  void UndoWaitInsertion() override;

  std::optional<uint32_t> ReadCapability(std::u16string_view property) override;
  // A setting that is missing, or is not a number, is stored with its fallback.
  int32_t GetNumberProperty(std::u16string_view setting, int32_t fallback) override;
  void SettlePort(const platform::Event& stop) override;

 private:
  std::optional<uint32_t> Call(uint32_t code, ByteView in, MutableByteView out) override;
  bool SetNumberProperty(std::u16string_view property, uint32_t value);

  CNextPortMonitor nextMonitor_;
  uint32_t waitInsertionCount_ = 0;  // guarded by the callers' jobLock
};

}  // namespace ulvermon
