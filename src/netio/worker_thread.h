#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <utility>

#include "platform/lock.h"
#include "platform/thread.h"

namespace ulvermon::netio {

// Holds one thread at a time and its stop signal. Unlike platform::Thread it may be started, stopped and waited for
// from several threads at once. The destructor signals and joins, so declare it after what the thread uses.
class CWorkerThread {
 public:
  // Clears the stop signal and runs `body`. False while the last body still runs, or when the system refuses.
  [[nodiscard]] bool Start(const char* name, std::function<void()> body) {
    platform::Locked locked(startLock_);
    const bool started = thread_.Start(name, std::move(body));
    startError_ = thread_.StartError();
    if (started) started_ = true;
    return started;
  }

  // Why the system refused the last Start: the runtime's error number. 0 after one that it did not refuse.
  uint32_t StartError() const { return startError_; }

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
  std::atomic<uint32_t> startError_ = 0;
  platform::Thread thread_;
};

}  // namespace ulvermon::netio
