#include "prtmgr/monitor_session.h"

#include <algorithm>
#include <array>
#include <utility>

#include "base/auto_status.h"
#include "base/control_codes.h"
#include "base/error_codes.h"
#include "base/power_report.h"
#include "base/scope_exit.h"
#include "platform/clock.h"
#include "ports/port_monitor.h"
#include "prtmgr/check/device_check.h"
#include "prtmgr/events/event_manager.h"
#include "prtmgr/events/status_event_manager.h"
#include "prtmgr/ioctl.h"
#include "prtmgr/port_context.h"

namespace ulvermon {
namespace {

using namespace prtmgr_result;

constexpr uint32_t kLongestRetryPauseMs = 2000;
constexpr uint32_t kPowerOnPollMs = 3000;
constexpr uint32_t kStatusDeliveryMs = 1000;
constexpr uint32_t kOrderedStopMs = 5000;

}  // namespace

// One counted open of the port, closed again unless monitoring takes it over.
class CMonitorSession::Attachment {
 public:
  Attachment(CPortMonitor& port, std::u16string_view portName) : port_(port), open_(RVD_OpenPort(port, portName)) {}
  ~Attachment() {
    if (open_) RVD_ClosePort(port_);
  }
  Attachment(const Attachment&) = delete;
  Attachment& operator=(const Attachment&) = delete;

  bool IsOpen() const { return open_; }
  bool IsPrinterReady() const { return open_ && port_.LastPowerState() == PowerState::Ready; }
  void HandOver() { open_ = false; }

 private:
  CPortMonitor& port_;
  bool open_;
};

// Counts a lock or unlock that has left lock_ to wait for the port. Made and destroyed under lock_.
class CMonitorSession::CallUnderWay {
 public:
  explicit CallUnderWay(CMonitorSession& session) : session_(session) { ++session_.callsUnderWay_; }
  ~CallUnderWay() {
    --session_.callsUnderWay_;
    session_.changed_.NotifyAll();
  }
  CallUnderWay(const CallUnderWay&) = delete;
  CallUnderWay& operator=(const CallUnderWay&) = delete;

 private:
  CMonitorSession& session_;
};

CMonitorSession::CMonitorSession(CPortContext& context, CEventManager& events, CStatusEventManager& statusEvents,
                                 CSendEvent& sendEngine)
    : context_(context),
      events_(events),
      statusEvents_(statusEvents),
      deviceCheck_(std::make_unique<CDeviceCheck>(context, *this, events, statusEvents, sendEngine)) {}

CMonitorSession::~CMonitorSession() = default;

uint32_t CMonitorSession::GetMonitoringStatus() const {
  return context_.GetPortInfo().Number(port_property::kMonitoringStatus).value_or(monitoring_status::kAlways);
}

uint32_t CMonitorSession::LockCount() const {
  platform::Locked locked(lock_);
  return lockCount_;
}

void CMonitorSession::RunDeviceCheck() { deviceCheck_->Run(kAllCheckSteps); }

// ---- Start and stop ----

PrtMgrResult CMonitorSession::Start(std::u16string_view portName) {
  portName_ = portName;
  powerWatch_.emplace(context_, std::vector{PHE_PORT_POWER},
                      [this](uint32_t, ByteView data) { OnMonitorStatus(data); });

  const uint32_t status = GetMonitoringStatus();
  if (status == monitoring_status::kAlways) {
    Attachment attachment(context_.Port(), portName_);
    return attachment.IsOpen() ? StartMonitoring(attachment) : kNotFound;
  }

  ResetStatus();
  SetState(State::Stopped);
  if (status == monitoring_status::kOnDemand) {
    // Without this thread the device's information merely comes later, with the first job.
    (void)powerOnWaiter_.Start("WaitPowerOn", [this] { WaitPowerOn(); });
  }
  return kOk;
}

void CMonitorSession::Stop() {
  // With Closing set no lock, start or stop begins any more; those under way are let finish.
  powerWatch_.reset();
  powerOnWaiter_.Stop();
  AwaitCalls();
  stopper_.Stop();
  deviceCheck_->Stop();

  while (LockCount() != 0) Unlock();
  const State last = SetState(State::NotStarted);
  AwaitCalls();  // a callback's unlock
  StopEventManagers();
  if (last == State::Monitoring) RVD_ClosePort(context_.Port());
}

void CMonitorSession::AwaitCalls() {
  platform::Locked locked(lock_);
  changed_.NotifyAll();
  changed_.WaitFor(lock_, kInfinite, [this] { return callsUnderWay_ == 0; });
}

CMonitorSession::State CMonitorSession::SetState(State state) {
  platform::Locked locked(lock_);
  changed_.NotifyAll();
  return std::exchange(state_, state);
}

PrtMgrResult CMonitorSession::StartMonitoring(Attachment& attachment) {
  platform::Locked locked(lock_);
  if (state_ == State::Monitoring || state_ == State::Stopping) return kAlreadyStarted;

  if (!events_.Start() || !statusEvents_.Start()) return kNotFound;
  // A printer that was reported ready stays so, or the job that caused this start would be held up.
  if (state_ != State::Stopped) statusEvents_.PostNumber(PHE_ID_DEVICE_STATE, device_state::kError);
  statusEvents_.PostCurrentPowerState();
  attachment.HandOver();
  state_ = State::Monitoring;

  deviceCheck_->Start();
  RunDeviceCheck();
  return kOk;
}

void CMonitorSession::StopEventManagers() {
  events_.Stop();
  statusEvents_.Stop();
}

// ---- Locks ----

PrtMgrResult CMonitorSession::Lock(uint32_t timeoutMs) {
  const Deadline deadline = platform::DeadlineIn(timeoutMs);
  const PrtMgrResult result = TryLock(timeoutMs);
  if (result == kOk || result == kNotFound) return result;
  context_.Closing().Wait(std::min(deadline.Remaining(platform::Ticks()), kLongestRetryPauseMs));
  return result;
}

PrtMgrResult CMonitorSession::TryLock(uint32_t timeoutMs) {
  platform::Locked locked(lock_);
  const auto settled = [this] { return state_ != State::Stopping || context_.Closing().IsSet(); };
  if (!changed_.WaitFor(lock_, timeoutMs, settled)) return kTimeout;
  if (state_ == State::NotStarted || context_.Closing().IsSet()) return kNotFound;

  const bool monitoring = state_ == State::Monitoring;
  PrtMgrResult result;
  {
    const CallUnderWay underWay(*this);
    platform::Unlocked unlocked(lock_);
    result = monitoring ? PortLock(context_.GetLockHolder(), timeoutMs) : AttachAndLock(timeoutMs);
  }
  if (result == kOk) {
    ++lockCount_;
  } else if (monitoring && ShouldStopWhenUnlocked()) {
    OrderStopIfIdle();  // this attempt may have held one off
  }
  return result == error::kTimeout ? kTimeout : result;
}

PrtMgrResult CMonitorSession::AttachAndLock(uint32_t timeoutMs) {
  Attachment attachment(context_.Port(), portName_);
  if (!attachment.IsOpen()) return kNotFound;
  if (!attachment.IsPrinterReady()) return kTimeout;
  if (const uint32_t failure = PortLock(context_.GetLockHolder(), timeoutMs)) return failure;

  ScopeExit unlock([this] { PortUnlock(context_.GetLockHolder()); });
  const PrtMgrResult started = StartMonitoring(attachment);
  if (started != kOk && started != kAlreadyStarted) return started;
  unlock.Dismiss();
  return kOk;
}

PrtMgrResult CMonitorSession::Unlock() {
  platform::Locked locked(lock_);
  if (state_ != State::Monitoring) return kNotFound;
  // The port's count is shared with the send engine and the parser, whose holds are not ours to release.
  if (lockCount_ == 0) return kOk;
  --lockCount_;

  PrtMgrResult result;
  {
    const CallUnderWay underWay(*this);
    platform::Unlocked unlocked(lock_);
    result = PortUnlock(context_.GetLockHolder());
  }
  if (lockCount_ == 0 && ShouldStopWhenUnlocked()) OrderStopIfIdle();
  return result;
}

bool CMonitorSession::ShouldStopWhenUnlocked() const {
  const bool poweredOff = QueryPower(context_).value_or(power_report::kPowerOff) == power_report::kPowerOff;
  const uint32_t status = GetMonitoringStatus();
  return status == monitoring_status::kWhileLocked || (status == monitoring_status::kOnDemand && poweredOff);
}

// ---- Stopping on demand ----

void CMonitorSession::OnMonitorStatus(ByteView powerState) {
  if (!power_report::Says(powerState, PowerState::PowerOff)) return;
  if (GetMonitoringStatus() == monitoring_status::kOnDemand) OrderStopIfIdle();
}

void CMonitorSession::OrderStopIfIdle() {
  platform::Locked locked(lock_);
  if (state_ != State::Monitoring || lockCount_ != 0 || callsUnderWay_ != 0 || context_.Closing().IsSet()) return;
  stopper_.Join();  // the last one has published its end, and only has to return
  if (stopper_.Start("StopMonitoring", [this] { StopMonitoring(); })) state_ = State::Stopping;
}

void CMonitorSession::AwaitOrderedStop() {
  platform::Locked locked(lock_);
  changed_.WaitFor(lock_, kOrderedStopMs, [this] { return state_ != State::Stopping; });
}

// Nothing may report a state after the fixed ones: with monitoring off nobody would ever correct it, and a printer
// that reads as not ready gets no job that could start monitoring again.
void CMonitorSession::StopMonitoring() {
  ScopeExit finish([this] {
    ScopeExit publish([this] { SetState(State::Stopped); });
    deviceCheck_->Stop();
    // A check that ran on meanwhile may have reported since, if only that a stopping session denies it the port.
    if (QueryNumber(context_, PH_GET_DEVICE_STATE, device_state::kNotReady) != device_state::kReady) WaitStatus();
    StopEventManagers();
    RVD_ClosePort(context_.Port());
    ResetStatus();
  });
  // With the printer on, a check that has just unlocked still has its findings to record.
  if (context_.Port().LastPowerState() != PowerState::Ready) deviceCheck_->Stop();
  WaitStatus();
}

// Posts the fixed statuses and gives them a moment to reach the callbacks.
void CMonitorSession::WaitStatus() {
  platform::Event powerDelivered;
  platform::Event statusDelivered;
  const CCallbackRegistration listening(context_, {PHE_PORT_POWER, PHE_DATA_ASB}, [&](uint32_t eventId, ByteView data) {
    const std::optional<AutoStatus> status = AutoStatus::Decode(data);
    const bool cleared =
        eventId == PHE_PORT_POWER ? power_report::Says(data, PowerState::Ready) : status && status->Word() == 0;
    if (!cleared) return;  // an earlier report, still in the queue
    (eventId == PHE_PORT_POWER ? powerDelivered : statusDelivered).Set();
  });
  ResetStatus();

  const Deadline deadline = platform::DeadlineIn(kStatusDeliveryMs);
  for (const platform::Event* delivered : {&powerDelivered, &statusDelivered}) {
    platform::WaitAny({delivered, &stopper_.StopSignal()}, deadline.Remaining(platform::Ticks()));
  }
}

void CMonitorSession::ResetStatus() {
  constexpr std::array<uint8_t, 2> kClearInkStatus{};
  constexpr std::array<uint8_t, 4> kClearStatus{};
  statusEvents_.PostNumber(PHE_ID_DEVICE_STATE, device_state::kReady);
  statusEvents_.PostNumber(PHE_PORT_POWER, power_report::kPowerOn);
  events_.PostValue(PHE_DATA_ASB_INK, kClearInkStatus);
  events_.PostValue(PHE_DATA_ASB, kClearStatus);

  // Until a printer has named itself, it is taken for the driver's model.
  CPortInfo& info = context_.GetPortInfo();
  if (info.String(port_property::kDeviceName)) return;
  CModelDatabase& model = context_.GetModelInfo();
  model.Load(0);
  if (const auto name = model.GetModelName()) info.SetStringProperty(port_property::kDeviceName, *name);
}

// ---- Fetching the device's information before the first job ----

void CMonitorSession::WaitPowerOn() {
  while (!powerOnWaiter_.StopSignal().Wait(kPowerOnPollMs)) {
    if (IsDeviceInformationKnown()) return;
    Attachment attachment(context_.Port(), portName_);
    if (!attachment.IsPrinterReady()) continue;
    StartMonitoring(attachment);
    return;
  }
}

bool CMonitorSession::IsDeviceInformationKnown() const {
  // A database of its own: loading the handle's would wipe the identity that a device check has recorded there.
  CModelDatabase model;
  model.Load(0);
  const CPortInfo& info = context_.GetPortInfo();
  if (model.GetMultiFontCommand() && !info.String(port_property::kFontInformation)) return false;
  return !model.GetCustomizeValueCommand(CModelDatabase::kColumnModeItem) || info.Number(port_property::kColumnMode);
}

}  // namespace ulvermon
