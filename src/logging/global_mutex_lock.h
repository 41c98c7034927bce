#pragma once

#include <algorithm>
#include <cstdint>
#include <deque>
#include <numeric>
#include <string_view>

#include "base/deadline.h"
#include "platform/clock.h"
#include "platform/named_mutex.h"
#include "platform/spooler.h"

namespace ulvermon {

// The log files' lock between processes: a named mutex that every account may take, and so also keep. The work goes on
// without it when a wait for it runs out, as it does when the wait fails or the last owner died. The log files are
// opened for appending only, so a line written without the lock still lands whole at the end of the file.
//
// Whatever a holder does, waiting costs at most kLongestWaitMs in any kWaitPeriodMs, a tenth of the time: a wait counts
// until kWaitPeriodMs after it ended, and a hold waits only for what the waits that still count leave, or only tries.
// Periods counted from a first wait would not do: a holder that sets in just before one ends has its share and the
// next one's within a moment. A holder that lets go and at once asks again still gets it back between our waits, since
// the mutex passes to whoever waits first; so it is the share, and not a mark left by a wait in vain, that bounds it.
// A whole wait in vain marks the mutex away besides, and while it is away a hold only tries, whatever the share, so
// that a mutex kept for ever costs one wait in all. The first hold that gets it ends that. The waits are measured on
// the clock that moves every millisecond: on one that moves in steps, a holder that keeps the mutex from just after one
// step to just before the next would have every wait show as none, and the share would never be spent.
//
// Not thread-safe: the log file that owns it lets in one thread at a time.
class CGlobalMutexLock {
 public:
  // A holder keeps the mutex for one group of lines or one rotation, a few milliseconds even on a slow disk. The
  // bound leaves room for such a holder to be held up itself. A holder that keeps it for good costs a job one whole
  // share, so the share is kept small beside a receipt, and its period short, so that the waits stay a tenth.
  static constexpr uint32_t kLongestWaitMs = 50;
  static constexpr uint32_t kWaitPeriodMs = 500;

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

  explicit CGlobalMutexLock(std::u16string_view name) : CGlobalMutexLock(name, platform::SpoolerIdentity()) {}

  // Waits for what is left of the share, or only tries.
  Hold Take() {
    const uint32_t start = platform::FineTicks();
    while (!waits_.empty() && waits_.front().forgotten.Reached(start)) waits_.pop_front();
    const uint32_t allowed = away_ ? 0 : kLongestWaitMs - Counted();
    const platform::NamedMutex::Wait wait = mutex_.Acquire(allowed);
    const uint32_t end = platform::FineTicks();
    if (const uint32_t waited = std::min(end - start, allowed); waited != 0) {
      waits_.push_back({Deadline(end, kWaitPeriodMs), waited});
    }
    if (wait == platform::NamedMutex::Wait::TimedOut && allowed == kLongestWaitMs) away_ = true;
    if (IsOwned(wait)) away_ = false;
    return HoldAfter(wait);
  }

  // Only tries, for what must never wait. It tells nothing of whether the mutex is away.
  Hold TryTake() { return HoldAfter(mutex_.Acquire(0)); }

 private:
  // A client that made the mutex would own it and could change who may take it; so it is made as the spooler, whichever
  // thread logs first. The identity lasts until the mutex is made.
  CGlobalMutexLock(std::u16string_view name, const platform::SpoolerIdentity& /*asSpooler*/) : mutex_(name) {}

  static bool IsOwned(platform::NamedMutex::Wait wait) {
    return wait == platform::NamedMutex::Wait::Acquired || wait == platform::NamedMutex::Wait::Abandoned;
  }
  Hold HoldAfter(platform::NamedMutex::Wait wait) { return Hold(IsOwned(wait) ? &mutex_ : nullptr); }
  // What the waits that still count add up to, at most kLongestWaitMs.
  uint32_t Counted() const {
    return std::accumulate(waits_.begin(), waits_.end(), uint32_t{0},
                           [](uint32_t sum, const PastWait& wait) { return sum + wait.ms; });
  }

  platform::NamedMutex mutex_;
  bool away_ = false;
  // The waits that still count, oldest first. Each took a millisecond at least, so there are kLongestWaitMs at most.
  struct PastWait {
    Deadline forgotten;
    uint32_t ms;
  };
  std::deque<PastWait> waits_;
};

}  // namespace ulvermon
