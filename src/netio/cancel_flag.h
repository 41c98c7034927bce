#pragma once

#include <atomic>

namespace ulvermon::netio {

// Tells a port's running send to give up. A client's cancel lasts until the next send begins. A Hold lasts for its
// scope, so it also ends a send that was still queued for the port when the hold began.
class CancelFlag {
 public:
  class [[nodiscard]] Hold {
   public:
    explicit Hold(CancelFlag& flag) : flag_(flag) { ++flag_.holds_; }
    ~Hold() { --flag_.holds_; }
    Hold(const Hold&) = delete;
    Hold& operator=(const Hold&) = delete;

   private:
    CancelFlag& flag_;
  };

  void Set() { set_ = true; }
  void Clear() { set_ = false; }
  bool IsSet() const { return set_ || holds_ > 0; }

 private:
  std::atomic<bool> set_ = false;
  std::atomic<int> holds_ = 0;
};

}  // namespace ulvermon::netio
