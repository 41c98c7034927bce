#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "base/bytes.h"
#include "monitor/jobs/job_control.h"
#include "monitor/link/device_link.h"
#include "monitor/status/spooler_status.h"
#include "platform/event.h"
#include "platform/spooler.h"

namespace ulvermon {

// Nothing when a step went well; otherwise the last error that the spooler is to see.
using Failure = std::optional<uint32_t>;

// Logs why a job cannot start.
Failure RefuseJob(const JobRequest& job, std::u16string_view reason, uint32_t error);

// Carries one job at a time from the spooler to the device: it takes the port for the job, passes its data on without
// copying it, and leaves the job with JobControl to wait for the printer. No wait here holds a lock, nor does a write.
class DocumentFlow {
 public:
  DocumentFlow(DeviceLink& link, SpoolerStatus& status, JobControl& jobs) : link_(link), status_(status), jobs_(jobs) {}

  Failure StartDocPort(const JobRequest& request);
  Failure WritePort(ByteView data, uint32_t& written);
  Failure EndDocPort();

  // The port is closing: a job that still waits to start gives up.
  void CancelStarts() { closing_.Set(); }

 private:
  bool IsDeviceReady();
  Failure WaitUntilReady(const JobRequest& request, const JobRecord& job);
  Failure LockPort(const JobRequest& request, const JobRecord& job);
  Failure MakeRoom(const JobRequest& request);
  Failure StartAsyncMode(const JobRequest& request, const JobRecord& job);
  Failure StartDocumentBelow(const JobRequest& request);
  Failure ReturnToClient(const JobRequest& request, platform::SpoolerIdentity& asSpooler);

  DeviceLink& link_;
  SpoolerStatus& status_;
  JobControl& jobs_;
  platform::Event closing_;
};

}  // namespace ulvermon
