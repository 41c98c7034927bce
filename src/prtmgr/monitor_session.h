#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "base/bytes.h"
#include "platform/condition.h"
#include "platform/lock.h"
#include "platform/thread.h"
#include "prtmgr/callback_registration.h"
#include "prtmgr/result.h"

namespace ulvermon {

class CDeviceCheck;
class CEventManager;
class CPortContext;
class CSendEvent;
class CStatusEventManager;

// Decides when a handle's port is open and monitored, as the port's monitoring status asks, and counts the handle's
// locks on the printer. Monitoring means that both event managers and the device check run, on one attach of the port.
// While it is off, the session reports a ready printer, so that a job gets as far as the lock that starts it again.
//
// Stopping joins the threads that run callbacks, and an unlock may come from one of those, or from a caller whose lock
// they wait for. So until the session itself stops, monitoring is only ever stopped on the session's own thread.
//
// The session starts and stops both event managers and posts to them, and reads the power and device states through
// the context's control codes, which the status event manager answers. It owns the device check, and hands it the send
// engine along with the managers. All three are built before the session.
//
// Start and Stop belong to the handle; the rest is safe on any thread. lock_ comes before the locks of the event
// managers, the registry and the device check, and is never held while waiting for the printer or a callback.
class CMonitorSession {
 public:
  CMonitorSession(CPortContext& context, CEventManager& events, CStatusEventManager& statusEvents,
                  CSendEvent& sendEngine);
  ~CMonitorSession();

  PrtMgrResult Start(std::u16string_view portName);
  // Releases the locks that are left. The context's Closing signal must be set.
  void Stop();

  // Opens the port and starts monitoring when it is off. kTimeout while the printer is off or held elsewhere; a
  // failure takes its whole time-out, up to two seconds, so that a caller who retries does not spin.
  PrtMgrResult Lock(uint32_t timeoutMs);
  // The last one may order monitoring to stop.
  PrtMgrResult Unlock();
  uint32_t LockCount() const;

  // Gives a stop that was ordered some seconds to finish.
  void AwaitOrderedStop();

  // Asks for a device check with every step; does not wait.
  void RunDeviceCheck();

  uint32_t GetMonitoringStatus() const;

 private:
  enum class State { NotStarted, Monitoring, Stopping, Stopped };
  class Attachment;
  class CallUnderWay;

  State SetState(State state);  // answers the one before
  void AwaitCalls();

  PrtMgrResult TryLock(uint32_t timeoutMs);
  PrtMgrResult AttachAndLock(uint32_t timeoutMs);
  bool ShouldStopWhenUnlocked() const;

  PrtMgrResult StartMonitoring(Attachment& attachment);
  void StopEventManagers();
  void OrderStopIfIdle();
  void StopMonitoring();
  void OnMonitorStatus(ByteView powerState);

  void ResetStatus();
  void WaitStatus();

  void WaitPowerOn();
  bool IsDeviceInformationKnown() const;

  CPortContext& context_;
  CEventManager& events_;
  CStatusEventManager& statusEvents_;
  std::u16string portName_;  // fixed by Start
  const std::unique_ptr<CDeviceCheck> deviceCheck_;

  mutable platform::Lock lock_;  // guards the three below, and the start of stopper_
  platform::Condition changed_;
  State state_ = State::NotStarted;
  uint32_t lockCount_ = 0;
  uint32_t callsUnderWay_ = 0;

  std::optional<CCallbackRegistration> powerWatch_;
  platform::Thread powerOnWaiter_;
  platform::Thread stopper_;
};

}  // namespace ulvermon
