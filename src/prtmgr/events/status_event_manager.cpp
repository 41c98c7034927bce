#include "prtmgr/events/status_event_manager.h"

#include <exception>
#include <utility>

#include "base/power_report.h"
#include "platform/clock.h"
#include "ports/port_monitor.h"
#include "prtmgr/callback_registry.h"
#include "prtmgr/event_ids.h"
#include "prtmgr/events/event_manager.h"
#include "prtmgr/monitor_session.h"
#include "prtmgr/port_context.h"
#include "prtmgr/send/send_event.h"

namespace ulvermon {
namespace {

constexpr uint32_t kLineDown = power_report::ValueOf(PowerState::LineDown);

}  // namespace

CStatusEventManager::CStatusEventManager(CPortContext& context, CEventManager& events, CSendEvent& sendEngine,
                                         CMonitorSession& session)
    : context_(context),
      events_(events),
      sendEngine_(sendEngine),
      session_(session),
      notices_("StatusNoticeThread", [this](uint32_t eventId, ByteView data) { Deliver(eventId, data); }) {}

CStatusEventManager::~CStatusEventManager() { Stop(); }

bool CStatusEventManager::Start() {
  if (!notices_.Start()) return false;
  if (!inputThread_.Running() && !inputThread_.Start("StatusInputThread", [this] { InputThread(); })) return false;
  context_.Port().SetStatusCallback([this](PowerState state) { OnPortStatus(power_report::ValueOf(state)); });
  listening_ = true;
  return true;
}

void CStatusEventManager::Stop() {
  if (std::exchange(listening_, false)) context_.Port().SetStatusCallback(nullptr);
  inputThread_.Stop();
  notices_.Stop();
  lineDown_ = false;
  powerOffDue_.reset();

  inputs_.Clear();
  platform::Locked locked(lock_);
  portHasReported_ = false;
}

void CStatusEventManager::PostStatus(uint32_t code, std::vector<uint32_t> values) {
  inputs_.Push({code, std::move(values)});
}

void CStatusEventManager::PostEvent(uint32_t eventId, ByteView data) {
  platform::Locked locked(lock_);
  notices_.Post(eventId, ToBytes(data));
}

void CStatusEventManager::PostCurrentPowerState() {
  platform::Locked locked(lock_);
  if (portHasReported_) return;  // something newer is on its way, and must stay the last word
  PostNumber(PHE_PORT_POWER, power_report::OfLastState(context_.Port().LastPowerState()));
}

void CStatusEventManager::InputThread() {
  while (platform::WaitAny({&inputThread_.StopSignal(), &inputs_.Queued()}, TimeToPowerOff()) != 0u) {
    try {
      if (const auto input = inputs_.Take()) {
        HandleInput(*input);
      } else if (TimeToPowerOff() == 0) {
        powerOffDue_.reset();
        PostNumber(PHE_PORT_POWER, power_report::kPowerOff);
      }
    } catch (const std::exception&) {
      // Out of memory: this input is lost, the next may fare better.
    }
  }
}

void CStatusEventManager::HandleInput(const Input& input) {
  switch (input.code) {
    case status_input::kPowerState:
      if (input.values.size() == 1) HandlePowerState(input.values[0]);
      break;
    case status_input::kNullSend:
      sendEngine_.NullSend();
      break;
    case status_input::kPortSignal:
      if (input.values.size() == 2) PostNumber(event_id::kPortSignal, input.values[1]);
      break;
    case status_input::kNotReady:
      PostNumber(PHE_ID_DEVICE_STATE, device_state::kNotReady);
      break;
    case status_input::kCheckDevice:
      session_.RunDeviceCheck();
      break;
  }
}

void CStatusEventManager::HandlePowerState(uint32_t state) {
  const bool wasDown = std::exchange(lineDown_, state == kLineDown);
  if (!lineDown_) {
    powerOffDue_.reset();
  } else if (!wasDown) {
    powerOffDue_ = platform::DeadlineIn(context_.GetPortInfo().Number(port_property::kTimeoutPowerOff).value());
  }

  platform::Locked locked(lock_);
  portHasReported_ = true;
  PostNumber(PHE_PORT_POWER, power_report::OfPortReading(state));
  if (state != power_report::kPowerOff) return;
  // A printer that is identified and not yet ready is being set up, and restarts as part of that.
  uint32_t deviceState = device_state::kNotReady;
  GetLatest(PH_GET_DEVICE_STATE, MutableImageOf(deviceState), nullptr);
  if (deviceState != device_state::kIdentified) PostNumber(PHE_ID_DEVICE_STATE, device_state::kNotReady);
}

uint32_t CStatusEventManager::TimeToPowerOff() const {
  return powerOffDue_ ? powerOffDue_->Remaining(platform::Ticks()) : kInfinite;
}

void CStatusEventManager::Deliver(uint32_t eventId, ByteView data) {
  events_.OnStateEvent(eventId, data);
  context_.Registry().Notify(eventId, data, context_.HandleNumber());
}

}  // namespace ulvermon
