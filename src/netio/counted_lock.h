#pragma once

#include <atomic>

#include "platform/condition.h"
#include "platform/lock.h"

namespace ulvermon::netio {

// Lets any number of users work side by side, or one thread alone. That thread may still take uses of its own, but a
// thread that holds a use must not ask to be alone.
class CountedLock {
 public:
  class [[nodiscard]] Use {
   public:
    explicit Use(CountedLock& lock) : lock_(lock) { lock_.UseCountAcquire(); }
    ~Use() { lock_.UseCountRelease(); }
    Use(const Use&) = delete;
    Use& operator=(const Use&) = delete;

   private:
    CountedLock& lock_;
  };

  class [[nodiscard]] Exclusive {
   public:
    explicit Exclusive(CountedLock& lock) : gate_(lock.gate_) { lock.WaitUntilUnused(); }

   private:
    platform::Locked gate_;
  };

  bool InUse() const { return uses_ > 0; }

  void WaitUntilUnused() {
    platform::Locked locked(countLock_);
    unused_.WaitFor(countLock_, kInfinite, [this] { return !InUse(); });
  }

 private:
  void UseCountAcquire() {
    platform::Locked locked(gate_);
    ++uses_;
  }

  void UseCountRelease() {
    platform::Locked locked(countLock_);
    if (--uses_ == 0) unused_.NotifyAll();
  }

  platform::Lock gate_;       // passed to take a use, kept by the exclusive holder; before countLock_
  platform::Lock countLock_;  // pairs the end of a use with unused_
  platform::Condition unused_;
  std::atomic<int> uses_ = 0;
};

}  // namespace ulvermon::netio
