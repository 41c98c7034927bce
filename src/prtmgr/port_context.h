#pragma once

#include <atomic>
#include <cstdint>

#include "modeldb/model_database.h"
#include "platform/event.h"
#include "prtmgr/port_info.h"
#include "prtmgr/port_lock.h"

namespace ulvermon {

class CCallbackRegistry;
class CEventManager;
class CMonitorSession;
class CPrtMgrHandle;
class CSendEvent;
class CStatusEventManager;

// What the members of one handle share: its number, the registry, the port and its lock holder, the port's properties
// and the printer's model. It outlives them all, and all of them exist for as long as any of their threads runs.
//
// The members themselves (the event manager, the status event manager, the send engine and the session) are given the
// siblings that they call in their constructors, as CPrtMgrHandle builds them; their headers say which. They may keep
// the context, and do not come back to it for a sibling.
class CPortContext {
 public:
  CPortContext(CPrtMgrHandle& handle, uint64_t handleNumber, CCallbackRegistry& registry, CPortMonitor& port)
      : handle_(handle), handleNumber_(handleNumber), registry_(registry), lockHolder_(port), portInfo_(port) {}

  uint64_t HandleNumber() const { return handleNumber_; }
  CCallbackRegistry& Registry() const { return registry_; }
  CPortMonitor& Port() const { return lockHolder_.Port(); }

  CPortLockHolder& GetLockHolder() { return lockHolder_; }
  CPortInfo& GetPortInfo() { return portInfo_; }
  CModelDatabase& GetModelInfo() { return modelInfo_; }

  // For the control-code router, which answers on behalf of every member: the entry points' calls, and the queries
  // of prtmgr/ioctl.h.
  CEventManager& Events() const;
  CStatusEventManager& StatusEvents() const;
  CMonitorSession& Session() const;
  CSendEvent& SendEngine() const;

  // True until a device check has succeeded on this handle.
  bool IsFirstCheck() const { return firstCheck_; }
  void ClearFirstCheck() { firstCheck_ = false; }

  // Set for good when the handle starts to close. Waits on a caller's thread watch it.
  const platform::Event& Closing() const { return closing_; }
  void BeginClosing() { closing_.Set(); }

 private:
  CPrtMgrHandle& handle_;
  const uint64_t handleNumber_;
  CCallbackRegistry& registry_;
  CPortLockHolder lockHolder_;
  CPortInfo portInfo_;
  CModelDatabase modelInfo_;
  std::atomic<bool> firstCheck_ = true;
  platform::Event closing_;
};

}  // namespace ulvermon
