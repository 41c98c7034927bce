#include "monitor/status/offline_handler.h"

#include <algorithm>
#include <utility>

#include "base/port_properties.h"
#include "base/scope_exit.h"
#include "logging/log.h"
#include "platform/last_error.h"

namespace ulvermon {
namespace {

constexpr uint32_t kGraceTime = 700;
constexpr uint32_t kDefaultPowerOffTime = 10'000;

}  // namespace

void OfflineHandler::OnPowerOff() {
  const platform::Locked locked(status_.statusLock());
  powerOffPending_ = true;
  offlineStopEvent_.Set();
  if (running_) return;

  thread_.Join();  // the last one has let go of the lock for good
  running_ = thread_.Start("offline handler", [this] { OffOfflineHandler(); });
  if (!running_) {
    WriteLog(kLogFailure, u"-- OnPortPower::CreateThread(NULL, 0, OffOfflineHandler, this, 0, NULL) = <%d>",
             platform::LastError());
  }
}

void OfflineHandler::OnPowerOn() {
  const platform::Locked locked(status_.statusLock());
  powerOffPending_ = false;
  offlineStopEvent_.Set();
}

void OfflineHandler::Stop() {
  OnPowerOn();
  thread_.Join();
}

void OfflineHandler::OffOfflineHandler() {
  ScopeExit onException([this] {
    const platform::Locked locked(status_.statusLock());
    running_ = false;
  });
  while (TakePowerOff()) OffOfflineWait();
  onException.Dismiss();
}

bool OfflineHandler::TakePowerOff() {
  const platform::Locked locked(status_.statusLock());
  running_ = std::exchange(powerOffPending_, false);
  offlineStopEvent_.Reset();
  return running_;
}

// The stop event is looked at again under the lock each time, since the power may return just as a wait runs out.
void OfflineHandler::OffOfflineWait() {
  const uint32_t powerOffTime = link_.ReadNumber(port_property::kTimeoutPowerOff).value_or(kDefaultPowerOffTime);

  if (offlineStopEvent_.Wait(kGraceTime)) return;
  {
    const platform::Locked locked(status_.statusLock());
    if (offlineStopEvent_.IsSet()) return;
    status_.SetBits(platform::printer_status::kOffline);
  }

  if (offlineStopEvent_.Wait(std::max(powerOffTime, kGraceTime) - kGraceTime)) return;
  const bool serial = link_.IsSerialPort();
  const platform::Locked locked(status_.statusLock());
  if (offlineStopEvent_.IsSet()) return;
  if (serial) status_.SetOfflineAnalysis(false);
  status_.SetBits(platform::printer_status::kNotAvailable);
}

}  // namespace ulvermon
