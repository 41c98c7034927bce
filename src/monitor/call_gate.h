#pragma once

#include <cstdint>

#include "platform/condition.h"
#include "platform/lock.h"

namespace ulvermon {

// Counts the calls that are inside an object, so that its owner can turn new ones away and see the last one leave.
// Its lock is a leaf.
class CallGate {
 public:
  // One call's stay. False when the gate was shut, and the call must not go in.
  class [[nodiscard]] Pass {
   public:
    explicit Pass(CallGate& gate) : gate_(gate), admitted_(gate.Enter()) {}
    Pass(const Pass&) = delete;
    Pass& operator=(const Pass&) = delete;
    ~Pass() {
      if (admitted_) gate_.Leave();
    }

    explicit operator bool() const { return admitted_; }

   private:
    CallGate& gate_;
    const bool admitted_;
  };

  void Shut() {
    const platform::Locked locked(lock_);
    shut_ = true;
  }

  void WaitUntilEmpty() {
    const platform::Locked locked(lock_);
    emptied_.WaitFor(lock_, kInfinite, [this] { return inside_ == 0; });
  }

 private:
  bool Enter() {
    const platform::Locked locked(lock_);
    if (!shut_) ++inside_;
    return !shut_;
  }

  void Leave() {
    const platform::Locked locked(lock_);
    if (--inside_ == 0 && shut_) emptied_.NotifyAll();
  }

  platform::Lock lock_;
  platform::Condition emptied_;
  uint32_t inside_ = 0;
  bool shut_ = false;
};

}  // namespace ulvermon
