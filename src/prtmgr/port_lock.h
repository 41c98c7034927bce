#pragma once

#include <cstdint>

namespace ulvermon {

class CPortMonitor;

// One user's way to the lock of a port. The count lives in the port object, so all holders of a port share it.
class CPortLockHolder {
 public:
  explicit CPortLockHolder(CPortMonitor& port) : port_(port) {}

  CPortMonitor& Port() const { return port_; }

 private:
  CPortMonitor& port_;
};

// Only the first lock and the last unlock reach the port, whose Windows error code they answer. The last unlock also
// cancels a write in progress.
uint32_t PortLock(const CPortLockHolder& holder, uint32_t timeoutMs);
uint32_t PortUnlock(const CPortLockHolder& holder);

}  // namespace ulvermon
