/*
 * Forwards lock and unlock to the port object behind the holder and hands back its answer
 * unchanged.
 */
#include "prtmgr/port_lock.h"

#include "ports/port_monitor.h"

namespace ulvermon {

uint32_t PortLock(const CPortLockHolder& holder, uint32_t timeoutMs) {
  return holder.Port().AcquirePortLock(timeoutMs);
}

uint32_t PortUnlock(const CPortLockHolder& holder) { return holder.Port().ReleasePortLock(); }

}  // namespace ulvermon
