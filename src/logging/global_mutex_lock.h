#pragma once

#include "platform/named_mutex.h"

namespace ulvermon {

// Holds a mutex between processes for a scope. When the wait fails, or the last owner died, the work goes on all the
// same: a torn line is better than a log that has stopped.
class [[nodiscard]] CGlobalMutexLock {
 public:
  explicit CGlobalMutexLock(platform::NamedMutex& mutex) : mutex_(mutex) { mutex_.Acquire(); }
  ~CGlobalMutexLock() { mutex_.Release(); }
  CGlobalMutexLock(const CGlobalMutexLock&) = delete;
  CGlobalMutexLock& operator=(const CGlobalMutexLock&) = delete;

 private:
  platform::NamedMutex& mutex_;
};

}  // namespace ulvermon
