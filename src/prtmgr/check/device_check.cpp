#include "prtmgr/check/device_check.h"

#include <algorithm>
#include <array>

#include "base/auto_status.h"
#include "base/power_report.h"
#include "base/scope_exit.h"
#include "base/text.h"
#include "prtmgr/check/device_info.h"
#include "prtmgr/check/device_setting.h"
#include "prtmgr/check/offline_check.h"
#include "prtmgr/event_ids.h"
#include "prtmgr/events/event_manager.h"
#include "prtmgr/events/status_event_manager.h"
#include "prtmgr/ioctl.h"
#include "prtmgr/monitor_session.h"
#include "prtmgr/printer_commands.h"
#include "prtmgr/send/send_event.h"

namespace ulvermon {
namespace {

using platform::Locked;

// Settings and device information outlast a power cycle, so only a handle's first run deals with them.
constexpr uint32_t kRecheckSteps = check_step::kOffline | check_step::kIdentify | check_step::kStatusReports;

constexpr uint32_t kMaxQueuedRuns = 3;
constexpr uint32_t kPortRetryMs = 1000;
constexpr uint32_t kSerialSettleMs = 500;
constexpr uint32_t kFailedRunRetryMs = 10000;

constexpr uint8_t kExtAsbCommandsIgnored = 0x10;  // in the first byte of the extended status

}  // namespace

CDeviceCheck::CDeviceCheck(CPortContext& context, CMonitorSession& session, CEventManager& events,
                           CStatusEventManager& statusEvents, CSendEvent& sendEngine)
    : context_(context),
      session_(session),
      events_(events),
      statusEvents_(statusEvents),
      sendEngine_(sendEngine),
      channel_(context, sendEngine, stop_) {}

CDeviceCheck::~CDeviceCheck() { Stop(); }

void CDeviceCheck::Start() {
  stop_.Reset();
  if (triggers_) return;
  triggers_.emplace(context_,
                    std::vector{PHE_PORT_POWER, event_id::kPowerOffNotice, event_id::kPowerOnNotice, PHE_DATA_ASB},
                    [this](uint32_t eventId, ByteView data) { CheckTrigger(eventId, data); });
}

void CDeviceCheck::Stop() {
  triggers_.reset();
  {
    const Locked locked(lock_);
    queuedRuns_ = 0;
    stop_.Set();
  }
  worker_.Join();
}

void CDeviceCheck::Run(uint32_t stepMask) {
  const Locked locked(lock_);
  if (channel_.Stopped()) return;
  if (workerBusy_) {
    stepMask_ |= stepMask;
    QueueRun();
    return;
  }
  worker_.Join();  // a worker that is not busy needs the lock no more, and is about to end
  stepMask_ = stepMask;
  workerBusy_ = worker_.Start("device check", [this] { IsNextDeviceCheck(); });
}

// ---- What starts a check ----

void CDeviceCheck::CheckTrigger(uint32_t eventId, ByteView data) {
  const CLogFrontUser logUser;
  channel_.Log(u"->,%X,,CheckTrigger,Prepare,%08x", eventId);
  switch (eventId) {
    case PHE_DATA_ASB:
      OnAutoStatus(data);
      break;
    case event_id::kPowerOffNotice:
      CheckPortPower(PowerState::PowerOff);
      break;
    case event_id::kPowerOnNotice:
      SetPowerOffOn();
      break;
    case PHE_PORT_POWER:
      if (const auto power = power_report::Decode(data)) CheckPortPower(PowerState{*power});
      break;
    default:
      break;
  }
  channel_.Log(u"<-,%X,,CheckTrigger,Prepare,%08x", eventId);
}

void CDeviceCheck::OnAutoStatus(ByteView status) {
  const std::optional<AutoStatus> asb = AutoStatus::Decode(status);
  if (!asb) return;
  if (asb->HasAny(asb::kErrors)) {
    // The cure for an error is often a power cycle, which a serial port may not notice.
    if (channel_.IsSerial()) DisablementCheck();
  } else if (!asb->HasAny(asb::kOffline)) {
    CheckPortPower(PowerState::Ready);
  }
}

// Tells everyone of the power cycle that the port has missed. The second event comes back here and starts the check.
void CDeviceCheck::SetPowerOffOn() {
  channel_.Log(u"--,%X,,SetPowerOffOn,Serial,PowerOnNotice");
  DisablementCheck();
  for (const PowerState power : {PowerState::PowerOff, PowerState::Ready}) {
    statusEvents_.PostNumber(PHE_PORT_POWER, power_report::ValueOf(power));
  }
}

void CDeviceCheck::CheckPortPower(PowerState power) {
  const Locked locked(lock_);
  channel_.Log(u"--,%X,,CheckPortPower,DeviceCheckFlag,%d,%d", power, checkNeeded_);
  if (HasPower(power)) {
    if (checkNeeded_) Run(kAllCheckSteps);
  } else if (power == PowerState::PowerOff && deviceState_ != device_state::kIdentified) {
    // Between identified and ready, a power loss is the restart that the check itself has asked for.
    DisablementCheck();
    ChangeStatus(device_state::kNotReady);
    events_.ClearLatest();
  }
}

void CDeviceCheck::DisablementCheck() {
  const Locked locked(lock_);
  channel_.Log(u"--,%X,,DisablementCheck,Prepare");
  checkNeeded_ = true;
}

void CDeviceCheck::NotePowerLoss(uint32_t eventId, ByteView data) {
  const bool lost = eventId != PHE_PORT_POWER || power_report::Says(data, PowerState::PowerOff);
  if (!lost) return;
  const Locked locked(lock_);
  powerLostInRun_ = true;
  // As the triggers, deaf meanwhile, would have: what the printer reported before it went off, noise that passed for a
  // status among it, no longer holds.
  CheckPortPower(PowerState::PowerOff);
}

// ---- The worker ----

void CDeviceCheck::IsNextDeviceCheck() {
  const CLogFrontUser logUser;
  ScopeExit onException([this] {
    const Locked locked(lock_);
    workerBusy_ = false;
  });
  do {
    DeviceCheckThread();
  } while (TakeQueuedRun());
  onException.Dismiss();
}

bool CDeviceCheck::TakeQueuedRun() {
  const Locked locked(lock_);
  if (channel_.Stopped()) queuedRuns_ = 0;
  workerBusy_ = queuedRuns_ > 0;
  if (workerBusy_) channel_.Log(u"--,%X,,IsNextDeviceCheck,Prepare Device Using,Queue,%d", queuedRuns_--);
  return workerBusy_;
}

void CDeviceCheck::QueueRun() {
  const Locked locked(lock_);
  queuedRuns_ = std::min(queuedRuns_ + 1, kMaxQueuedRuns);
}

void CDeviceCheck::DeviceCheckThread() {
  channel_.Log(u"->,%X,,DeviceCheckThread,Prepare Device Using,Start");
  channel_.Log(u"--,%X,,DeviceCheckThread,Prepare Device Using,at ");
  OfflineCheck offline(
      channel_, statusEvents_,
      {.offline = [this] { ChangeStatus(device_state::kError); }, .powerRestored = [this] { Run(kAllCheckSteps); }});
  const PortWait port = WaitForPort();
  if (port == PortWait::PowerOff) {
    ChangeStatus(device_state::kNotReady);
    channel_.Log(u"<-,%X,,DeviceCheckThread,Prepare Device Using,End,power off");
    return;
  }

  const bool ready = port == PortWait::Locked && PreparePrinter(offline);
  if (!channel_.Stopped()) ready ? ReportReady() : AfterFailedRun(offline);
  channel_.Log(u"<-,%X,,DeviceCheckThread,Prepare Device Using,End,%d", ready);
}

// ---- The steps of a run ----

// Locked: the run holds the session's lock, and the send engine keeps jobs out.
CDeviceCheck::PortWait CDeviceCheck::WaitForPort() {
  while (sendEngine_.HoldJobs(stop_)) {
    {
      ScopeExit admitJobs([this] { sendEngine_.ReleaseJobs(); });
      if (!channel_.IsPowered()) return PortWait::PowerOff;
      if (session_.Lock(0) == prtmgr_result::kOk) {
        admitJobs.Dismiss();
        return PortWait::Locked;
      }
      ChangeStatus(device_state::kNotReady);
    }
    channel_.Log(u"--,%X,,DeviceCheckThread,Prepare Device Using,for Wait.");
    channel_.Pause(kPortRetryMs);
  }
  return PortWait::Stopped;
}

bool CDeviceCheck::PreparePrinter(OfflineCheck& offline) {
  const ScopeExit unlock([this] {
    sendEngine_.ReleaseJobs();
    session_.Unlock();
    channel_.Log(u"<-,%X,,DeviceCheckThread,Prepare Device Using,main.");
  });
  if (!context_.IsFirstCheck()) {
    const Locked locked(lock_);
    stepMask_ = kRecheckSteps;
  }
  channel_.Log(u"->,%X,,DeviceCheckThread,Prepare Device Using,main.");
  if (!SelectQXforSerial() || !RunQuietSteps(offline)) return false;
  if (Wants(check_step::kStatusReports)) EnableASB(channel_);  // everyone is to hear the first reports
  return true;
}

// False when the serial line turns out to be down.
bool CDeviceCheck::SelectQXforSerial() {
  if (channel_.IsSerial()) {
    if (channel_.Power() == PowerState::Ready) {
      channel_.Log(u"--,%X,,SelectQXforSerial,Check,Select");
      channel_.Send(kSelectPrinterCommand);
    }
    channel_.Pause(kSerialSettleMs);
  }
  if (channel_.Power() != PowerState::LineDown) return true;
  ChangeStatus(device_state::kNotReady);
  return false;
}

// The steps whose answers, and the restarts they cause, nobody else is to hear. The triggers are deaf meanwhile, so
// the run listens for a power loss itself: a printer that went off and came back before the run failed would
// otherwise wait for a report that never comes. The watch spans the quiet mode on both sides.
bool CDeviceCheck::RunQuietSteps(OfflineCheck& offline) {
  {
    const Locked locked(lock_);
    powerLostInRun_ = false;
  }
  const auto powerWatch = channel_.Listen({PHE_PORT_POWER, event_id::kPowerOffNotice, event_id::kPowerOnNotice},
                                          [this](uint32_t eventId, ByteView data) { NotePowerLoss(eventId, data); });
  CCallbackRegistry& registry = context_.Registry();
  registry.SetMode(context_.HandleNumber(), callback_mode::kDeviceCheck);
  const ScopeExit endQuiet(
      [&] { registry.SetMode(context_.HandleNumber(), callback_mode::Clear(callback_mode::kDeviceCheck)); });

  if (Wants(check_step::kOffline) && !offline.CheckOffline()) return Fail(device_state::kNotReady, offline);
  if (!IsFitForCommands() || !Identify(offline)) return false;
  if (Wants(check_step::kSettings) && !DeviceSetting(channel_)) return Fail(device_state::kError, offline);
  if (Wants(check_step::kDeviceInfo)) GetDeviceInfo(channel_);
  return true;
}

bool CDeviceCheck::IsFitForCommands() {
  std::array<uint8_t, 2> extendedStatus{};  // stays 0 when the printer has reported none
  Ioctl(context_, event_id::LatestOf(PHE_DATA_ASB_EXT), {}, extendedStatus);
  return channel_.Power() == PowerState::Ready && (extendedStatus[0] & kExtAsbCommandsIgnored) == 0;
}

bool CDeviceCheck::Identify(OfflineCheck& offline) {
  if (Wants(check_step::kIdentify)) {
    Identification result = CheckDeviceName(channel_, identity_);
    if (result == Identification::NoAnswer && offline.AfterCare()) result = CheckDeviceName(channel_, identity_);
    if (result == Identification::NoAnswer) return Fail(device_state::kError, offline);
    if (result != Identification::DriversModel) return Fail(device_state::kNotReady, offline);
  }
  ChangeStatus(device_state::kIdentified);
  return true;
}

// Always false.
bool CDeviceCheck::Fail(uint32_t deviceState, OfflineCheck& offline) {
  ChangeStatus(deviceState);
  if (!channel_.Stopped()) offline.AfterCare();
  return false;
}

void CDeviceCheck::ReportReady() {
  {
    const Locked locked(lock_);
    ChangeStatus(device_state::kReady);
    queuedRuns_ = 0;
    checkNeeded_ = false;
  }
  context_.ClearFirstCheck();
  CPortInfo& properties = channel_.Properties();
  properties.SetNumberProperty(port_property::kDeviceId, identity_.deviceId);
  properties.SetNumberProperty(port_property::kDeviceId36, static_cast<uint32_t>(identity_.deviceId36));
  if (const auto name = channel_.Model().GetId()) {
    context_.Registry().Notify(PHE_ID_DEVICE_CHANGED, BytesFromText(*name), context_.HandleNumber());
    properties.SetStringProperty(port_property::kModelName, *name);
    properties.SetStringProperty(port_property::kDeviceName, *name);
  }
}

void CDeviceCheck::AfterFailedRun(const OfflineCheck& offline) {
  const PowerState power = channel_.Power();
  if (power == PowerState::PowerOff) {
    ChangeStatus(device_state::kNotReady);
    channel_.Log(u"--,%X,,DeviceCheckThread,Prepare Device Using,Mid,power off");
  } else if (channel_.IsPowered() && PowerLostInRun()) {
    QueueRun();  // as the report of the power's return would have
  } else if (power == PowerState::Ready && (offline.AnsweredStatus() || offline.RequestUnsent()) &&
             channel_.Pause(kFailedRunRetryMs)) {
    // No report would start another run: the printer stays on, and a port that takes bytes again says nothing.
    QueueRun();
  }
}

bool CDeviceCheck::PowerLostInRun() const {
  const Locked locked(lock_);
  return powerLostInRun_;
}

bool CDeviceCheck::Wants(uint32_t step) const {
  const Locked locked(lock_);
  return (stepMask_ & step) != 0 && !channel_.Stopped();
}

void CDeviceCheck::ChangeStatus(uint32_t deviceState) {
  const Locked locked(lock_);
  deviceState_ = deviceState;
  channel_.Log(u"--,%X,,ChangeStatus,DeviceState : %d.", deviceState);
  statusEvents_.PostNumber(PHE_ID_DEVICE_STATE, deviceState);
}

}  // namespace ulvermon
