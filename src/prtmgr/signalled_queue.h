#pragma once

#include <deque>
#include <optional>
#include <utility>

#include "platform/event.h"
#include "platform/lock.h"

namespace ulvermon {

// Hands items from any thread to one consumer, whose thread waits for Queued() beside its stop signal. Queued() is set
// while an item is waiting, and is reset as the last one is taken, so the consumer sleeps as soon as it has caught up.
//
// Safe on any thread; lock_ is a leaf.
template <typename Item>
class SignalledQueue {
 public:
  void Push(Item item) {
    const platform::Locked locked(lock_);
    items_.push_back(std::move(item));
    queued_.Set();
  }

  // The oldest item, or nothing when none is waiting.
  std::optional<Item> Take() {
    const platform::Locked locked(lock_);
    std::optional<Item> next;
    if (!items_.empty()) {
      next = std::move(items_.front());
      items_.pop_front();
    }
    if (items_.empty()) queued_.Reset();
    return next;
  }

  void Clear() {
    const platform::Locked locked(lock_);
    items_.clear();
    queued_.Reset();
  }

  bool Empty() const {
    const platform::Locked locked(lock_);
    return items_.empty();
  }

  const platform::Event& Queued() const { return queued_; }

 private:
  mutable platform::Lock lock_;  // guards items_ and the changes of queued_
  std::deque<Item> items_;
  platform::Event queued_;
};

}  // namespace ulvermon
