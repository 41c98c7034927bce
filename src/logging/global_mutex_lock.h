#pragma once

#include <cstdint>
#include <string_view>

#include "platform/named_mutex.h"

namespace ulvermon {

// The log files' lock between processes: a named mutex that every account may take, and so also keep. A wait for it
// lasts kLongestWaitMs at most, and the work goes on without it after that, as it does when the wait fails or the last
// owner died. The log files are opened for appending only, so a line written without the lock still lands whole at
// the end of the file.
//
// A wait that timed out marks the mutex as away, and while it is away a hold only tries it, so that a mutex kept for
// ever costs one wait in all and not one for each line. The first hold that gets it ends that.
//
// Not thread-safe: the log file that owns it lets in one thread at a time.
class CGlobalMutexLock {
 public:
  // A holder keeps the mutex for one group of lines or one rotation, a few milliseconds even on a slow disk. The
  // bound leaves room for such a holder to be held up itself, and is short beside the time that a receipt takes.
  static constexpr uint32_t kLongestWaitMs = 100;

  // The mutex for a scope, when it could be had.
  class [[nodiscard]] Hold {
   public:
    ~Hold() {
      if (mutex_ != nullptr) mutex_->Release();
    }
    Hold(const Hold&) = delete;
    Hold& operator=(const Hold&) = delete;

   private:
    friend CGlobalMutexLock;
    explicit Hold(platform::NamedMutex* mutex) : mutex_(mutex) {}
    platform::NamedMutex* const mutex_;  // null when not held
  };

  explicit CGlobalMutexLock(std::u16string_view name) : mutex_(name) {}

  // Waits up to kLongestWaitMs, or only tries while the mutex is away.
  Hold Take() {
    const platform::NamedMutex::Wait wait = mutex_.Acquire(away_ ? 0 : kLongestWaitMs);
    away_ = wait == platform::NamedMutex::Wait::TimedOut;
    return HoldAfter(wait);
  }

  // Only tries, for what must never wait. It tells nothing of whether the mutex is away.
  Hold TryTake() { return HoldAfter(mutex_.Acquire(0)); }

 private:
  Hold HoldAfter(platform::NamedMutex::Wait wait) {
    const bool owned = wait == platform::NamedMutex::Wait::Acquired || wait == platform::NamedMutex::Wait::Abandoned;
    return Hold(owned ? &mutex_ : nullptr);
  }

  platform::NamedMutex mutex_;
  bool away_ = false;
};

}  // namespace ulvermon
