#pragma once

#include <cstdint>
#include <memory>

#include "platform/clock.h"
#include "platform/lock.h"

namespace ulvermon::platform {

// Wakes the threads that wait for a change in the state that a lock guards.
class Condition {
 public:
  Condition();
  ~Condition();

  void NotifyAll();

  // Gives up every hold of `lock` until notified or `ms` have passed. May wake for no reason.
  void Wait(Lock& lock, uint32_t ms);

  // Waits until `done`, which runs under the lock, holds. False when `ms` passed first.
  template <class Predicate>
  bool WaitFor(Lock& lock, uint32_t ms, Predicate done) {
    const Deadline deadline = DeadlineIn(ms);
    while (!done()) {
      const uint32_t left = deadline.Remaining(Ticks());
      if (left == 0) return false;
      Wait(lock, left);
    }
    return true;
  }

 private:
  struct Native;
  const std::unique_ptr<Native> native_;
};

}  // namespace ulvermon::platform
