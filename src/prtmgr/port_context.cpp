/*
 * Asks the handle for the sibling on each call; the bodies stand here because the header only
 * forward-declares the handle's class.
 */
#include "prtmgr/port_context.h"

#include "prtmgr/handle.h"

namespace ulvermon {

CEventManager& CPortContext::Events() const { return handle_.Events(); }
CStatusEventManager& CPortContext::StatusEvents() const { return handle_.StatusEvents(); }
CMonitorSession& CPortContext::Session() const { return handle_.Session(); }
CSendEvent& CPortContext::SendEngine() const { return handle_.SendEngine(); }

}  // namespace ulvermon
