#pragma once

#include <memory>

namespace ulvermon::platform {

// A recursive lock. Taking and releasing it leaves the thread's last error alone.
class Lock {
 public:
  Lock();
  ~Lock();

  void Acquire();
  [[nodiscard]] bool TryAcquire();
  void Release();

 private:
  friend class Condition;
  struct Native;
  const std::unique_ptr<Native> native_;
};

// Holds a lock for a scope.
class [[nodiscard]] Locked {
 public:
  explicit Locked(Lock& lock) : lock_(lock) { lock_.Acquire(); }
  ~Locked() { lock_.Release(); }
  Locked(const Locked&) = delete;
  Locked& operator=(const Locked&) = delete;

 private:
  Lock& lock_;
};

// Gives up one hold of a lock for a scope.
class [[nodiscard]] Unlocked {
 public:
  explicit Unlocked(Lock& lock) : lock_(lock) { lock_.Release(); }
  ~Unlocked() { lock_.Acquire(); }
  Unlocked(const Unlocked&) = delete;
  Unlocked& operator=(const Unlocked&) = delete;

 private:
  Lock& lock_;
};

}  // namespace ulvermon::platform
