#pragma once

#include <algorithm>
#include <functional>
#include <stdexcept>
#include <string>
#include <utility>

#include "fakes/port_monitor.h"
#include "fakes/spooler.h"
#include "platform/clock.h"
#include "platform/last_error.h"
#include "windows/loaded_monitor.h"

namespace ulvermon::host {

// Looks at `done` every millisecond. False when `ms` passed first.
inline bool WaitUntil(const std::function<bool()>& done, uint32_t ms = 30'000) {
  for (const Deadline deadline = platform::DeadlineIn(ms); !done(); platform::Delay(1)) {
    if (deadline.Remaining(platform::Ticks()) == 0) return false;
  }
  return true;
}

// Plays the spooler for one printer: its port is open through the monitor for as long as the object lives, with the
// fake port monitor below. Any call that the monitor refuses throws.
class Till {
 public:
  static constexpr const char16_t* kPrinterName = u"Till";
  static constexpr const char16_t* kPortName = u"WLNPRT001";
  static constexpr size_t kWriteSize = 4096;

  // The stand-in spooler must know the printer already, on that port.
  explicit Till(const LoadedMonitor& monitor, std::u16string portName = kPortName,
                std::u16string printerName = kPrinterName)
      : monitor_(monitor), printerName_(std::move(printerName)) {
    Check("OpenPortEx", monitor_->pfnOpenPortEx(nullptr, below_.MonitorHandle(), portName.c_str(), printerName_.c_str(),
                                                &port_, below_.Table()));
  }
  ~Till() { Close(); }

  void Close() {
    if (port_ != nullptr) monitor_->pfnClosePort(std::exchange(port_, nullptr));
  }

  fakes::FakePortMonitor& Below() { return below_; }
  Handle Port() const { return port_; }

  // Returns once the monitor has the whole job, which is before the printer is done with it.
  void Print(uint32_t jobId, ByteView data) {
    Begin(jobId);
    for (size_t offset = 0; offset < data.size();) offset += Write(Slice(data, offset, kWriteSize));
    End(jobId);
  }

  void Begin(uint32_t jobId) {
    fakes::Spooler().PutJob(jobId);
    const DocInfo1 document{u"Receipt", nullptr, u"RAW"};
    Check("StartDocPort", monitor_->pfnStartDocPort(port_, printerName_.c_str(), jobId, 1, &document));
  }

  uint32_t Write(ByteView data) {
    uint32_t written = 0;
    const auto size = static_cast<uint32_t>(data.size());
    Check("WritePort", monitor_->pfnWritePort(port_, data.data(), size, &written) && written != 0);
    return written;
  }

  void End(uint32_t jobId) {
    fakes::Spooler().PutJob(jobId, platform::job_status::kComplete);
    Check("EndDocPort", monitor_->pfnEndDocPort(port_));
  }

  // Whether the monitor has asked the port to resend a page of the job, since the last look at the port's calls.
  bool WasAskedToResend(uint32_t jobId) {
    const std::string request = "async " + std::to_string(PH_COMMAND_ASYNC_RESEND) + " " + std::to_string(jobId) + " 1";
    return std::ranges::count(below_.TakeCalls(), request) != 0;
  }

  // Whether the monitor has told the spooler what becomes of the job.
  static bool IsSettled(uint32_t jobId) {
    return fakes::Spooler().JobStatus(jobId).value() &
           (platform::job_status::kDeleted | platform::job_status::kRestart);
  }

 private:
  static void Check(const char* call, bool worked) {
    if (worked) return;
    const uint32_t error = platform::LastError();
    throw std::runtime_error(std::string(call) + " failed with error " + std::to_string(error));
  }

  const LoadedMonitor& monitor_;
  const std::u16string printerName_;
  fakes::FakePortMonitor below_;
  Handle port_ = nullptr;
};

}  // namespace ulvermon::host
