#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string_view>

#include "prtmgr/callback_registry.h"
#include "prtmgr/events/event_manager.h"
#include "prtmgr/events/status_event_manager.h"
#include "prtmgr/monitor_session.h"
#include "prtmgr/port_context.h"
#include "prtmgr/result.h"
#include "prtmgr/send/send_event.h"

namespace ulvermon {

// Everything behind one handle number. The handle list owns it, and shares it with each call that is under way, so a
// close on another thread ends such a call but never pulls the object from under it.
class CPrtMgrHandle {
 public:
  CPrtMgrHandle(uint64_t number, std::shared_ptr<CCallbackRegistry> registry, CPortMonitor& port);
  ~CPrtMgrHandle();

  PrtMgrResult Open(std::u16string_view portName);
  // Ends every thread of the handle and closes the port. False when another call has done so, or is doing it.
  bool Close();

  CPortContext& Context() { return context_; }
  CEventManager& Events() { return events_; }
  CStatusEventManager& StatusEvents() { return statusEvents_; }
  CSendEvent& SendEngine() { return sendEngine_; }
  CMonitorSession& Session() { return session_; }

 private:
  const std::shared_ptr<CCallbackRegistry> registry_;
  std::atomic<bool> closed_ = false;
  // Built in this order, and destroyed the other way round once Close has stopped every thread. Each member gets the
  // siblings it calls in its constructor: one built before it is whole; one built after it is reached only from the
  // member's threads, and none of those starts before Open.
  CPortContext context_;
  CEventManager events_;
  CStatusEventManager statusEvents_;
  CSendEvent sendEngine_;
  CMonitorSession session_;
};

}  // namespace ulvermon
