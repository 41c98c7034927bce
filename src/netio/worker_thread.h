#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <utility>

#include "platform/lock.h"
#include "platform/thread.h"

namespace ulvermon::netio {

// The error number that a log line gives for a thread that did not start: the runtime's "no resources".
inline constexpr uint32_t kThreadStartError = 11;

// Holds one thread at a time and its stop signal. Unlike platform::Thread it may be started, stopped and waited for
// from several threads at once. The destructor signals and joins, so declare it after what the thread uses.
class CWorkerThread {
 public:
  // Clears the stop signal and runs `body`. False while the last body still runs, or when the system refuses.
  [[nodiscard]] bool Start(const char* name, std::function<void()> body) {
    platform::Locked locked(startLock_);
    if (!thread_.Start(name, std::move(body))) return false;
    started_ = true;
    return true;
  }

  bool IsRunning() const { return thread_.Running(); }

  // Waits for the thread to end. False when none was ever started, or when `ms` passed first.
  bool Wait(uint32_t ms) const { return started_ && thread_.Finished().Wait(ms); }

  // True raises the stop signal; only Start takes it down.
  void Set(bool on) {
    if (on) thread_.RequestStop();
  }
  const platform::Event& StopSignal() const { return thread_.StopSignal(); }

 private:
  platform::Lock startLock_;
  std::atomic<bool> started_ = false;
  platform::Thread thread_;
};

}  // namespace ulvermon::netio
