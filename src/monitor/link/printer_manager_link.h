#pragma once

#include <memory>
#include <utility>

#include "monitor/link/device_link.h"
#include "ports/port_monitor.h"
#include "ports/port_names.h"
#include "prtmgr/printer_manager.h"

namespace ulvermon {

// The way to a device on a standard port: our own printer manager, on a port object that this link owns.
//
// There is no port monitor of the driver's here, and so nobody to hear job states, insert waits or keep the user's
// error settings: a failed job is never announced, and always deleted.
class PrinterManagerLink final : public DeviceLink {
 public:
  PrinterManagerLink(CPortNames names, std::unique_ptr<CPortMonitor> port)
      : names_(std::move(names)), port_(std::move(port)), handle_{.port = port_.get()} {}
  ~PrinterManagerLink() override { Disconnect(); }

  const std::u16string& CopyNameString() const override { return names_.portName; }

  bool Connect() override;
  void Disconnect() override;
  void Register(uint32_t eventId, const EventRegistration& registration) override;
  void Unregister(uint32_t eventId, const EventRegistration& registration) override;
  bool LogsDeviceChanges() const override { return false; }

  bool LockPort() override;
  void UnlockPort() override { PrtMgr_Unlock(handle_); }
  void ReportJobState(JobState /*state*/) override {}
  bool MeansNotReadyYet(uint32_t /*startError*/) const override { return true; }

  bool StartDocument(const JobRequest& job) override;
  bool Write(ByteView data, uint32_t& written) override;
  void EndDocument() override;
  void SetWaitInsertion() override {}
  void UndoWaitInsertion() override {}

  std::optional<uint32_t> ReadCapability(std::u16string_view property) override { return ReadNumber(property); }
  int32_t GetNumberProperty(std::u16string_view /*setting*/, int32_t fallback) override { return fallback; }
  void SettlePort(const platform::Event& /*stop*/) override {}

 private:
  std::optional<uint32_t> Call(uint32_t code, ByteView in, MutableByteView out) override;

  const CPortNames names_;
  const std::unique_ptr<CPortMonitor> port_;
  PrtMgrPortHandle handle_;  // its number is 0 while disconnected
};

}  // namespace ulvermon
