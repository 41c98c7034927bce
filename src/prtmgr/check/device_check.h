#pragma once

#include <cstdint>
#include <optional>

#include "base/bytes.h"
#include "base/control_codes.h"
#include "platform/lock.h"
#include "platform/thread.h"
#include "prtmgr/callback_registration.h"
#include "prtmgr/check/check_channel.h"
#include "prtmgr/check/identification.h"

namespace ulvermon {

class CEventManager;
class CMonitorSession;
class OfflineCheck;
class CSendEvent;
class CStatusEventManager;

// The bits of a step mask.
namespace check_step {
constexpr uint32_t kOffline = 0x01;
constexpr uint32_t kIdentify = 0x02;
constexpr uint32_t kSettings = 0x08;
constexpr uint32_t kDeviceInfo = 0x10;
constexpr uint32_t kStatusReports = 0x20;
}  // namespace check_step

constexpr uint32_t kAllCheckSteps = 0xFFFFFFFF;

// Prepares the printer before its first use and whenever it has been off: wakes it, identifies it, sets it up and
// switches its status reports on. A run takes place on the worker thread, holds the port and keeps jobs out, and tells
// how far it has come through the event PHE_ID_DEVICE_STATE.
//
// A run locks the printer through the session that owns the check, keeps jobs out through the send engine and sends
// its commands through it, posts its states to the status event manager, and clears the event manager's latest values
// after a power loss; it reads the extended status through the context's control codes, which the event manager
// answers. The other three are built before the session, which is still being built when it builds the check; none of
// the four is reached from the constructor.
//
// Start and Stop belong to the monitoring session, which must hold no lock that its own Lock or Unlock takes while it
// calls Stop. Run is safe on any thread. lock_ comes before the locks of statusEvents_ and of events_' queue.
class CDeviceCheck {
 public:
  CDeviceCheck(CPortContext& context, CMonitorSession& session, CEventManager& events,
               CStatusEventManager& statusEvents, CSendEvent& sendEngine);
  ~CDeviceCheck();

  // Listens for the events that call for a check. May be called again at every start of monitoring.
  void Start();
  // Stops listening and joins the worker.
  void Stop();
  // Starts a run, or queues one when the worker is busy. Never waits for a run; does nothing after Stop.
  void Run(uint32_t stepMask);

 private:
  // What starts a check.
  void CheckTrigger(uint32_t eventId, ByteView data);
  void OnAutoStatus(ByteView status);
  void SetPowerOffOn();
  void CheckPortPower(PowerState power);
  void DisablementCheck();
  void NotePowerLoss(uint32_t eventId, ByteView data);

  // The worker.
  void IsNextDeviceCheck();
  bool TakeQueuedRun();
  void QueueRun();
  void DeviceCheckThread();

  // The steps of a run.
  enum class PortWait { Locked, PowerOff, Stopped };
  PortWait WaitForPort();
  bool PreparePrinter(OfflineCheck& offline);
  bool SelectQXforSerial();
  bool RunQuietSteps(OfflineCheck& offline);
  bool IsFitForCommands();
  bool Identify(OfflineCheck& offline);
  bool Fail(uint32_t deviceState, OfflineCheck& offline);
  void ReportReady();
  void AfterFailedRun(const OfflineCheck& offline);
  bool PowerLostInRun() const;

  bool Wants(uint32_t step) const;
  void ChangeStatus(uint32_t deviceState);

  CPortContext& context_;
  CMonitorSession& session_;
  CEventManager& events_;
  CStatusEventManager& statusEvents_;
  CSendEvent& sendEngine_;
  platform::Event stop_;  // watched by every send and wait of a run
  const CheckChannel channel_;
  DeviceIdentity identity_;  // the worker's own

  mutable platform::Lock lock_;  // guards the six below, and the start of the worker
  uint32_t deviceState_ = device_state::kNotReady;
  uint32_t stepMask_ = 0;
  uint32_t queuedRuns_ = 0;
  bool checkNeeded_ = true;  // a report that the printer is on starts a run
  bool workerBusy_ = false;
  bool powerLostInRun_ = false;  // heard by the quiet steps of the run under way, and by them alone

  std::optional<CCallbackRegistration> triggers_;
  platform::Thread worker_;
};

}  // namespace ulvermon
