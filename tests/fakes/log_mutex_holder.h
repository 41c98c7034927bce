#pragma once

#include <cstdint>

#include "base/deadline.h"
#include "platform/event.h"
#include "platform/thread.h"

namespace ulvermon::fakes {

// Another process of the till, which takes the log files' mutex: once, for a while or until it is let go, or in turns,
// keeping it for a while, letting go and at once asking for it again. Each Take returns once it has the mutex.
class LogMutexHolder {
 public:
  LogMutexHolder() = default;
  LogMutexHolder(const LogMutexHolder&) = delete;
  LogMutexHolder& operator=(const LogMutexHolder&) = delete;
  ~LogMutexHolder() { LetGo(); }

  void Take(uint32_t ms = kInfinite) { Start(ms, /*inTurns=*/false); }
  // Between two turns the mutex passes to whoever waits for it, as it does between processes.
  void TakeInTurns(uint32_t ms) { Start(ms, /*inTurns=*/true); }
  // In turns that each begin with a step of the tick count and end `ms` later, just before the next step when `ms` is
  // a little less than a step: a wait of the log's that such a turn holds up sees the count stand still.
  void TakeBetweenTicks(uint32_t ms) { Start(ms, /*inTurns=*/true, /*fromATick=*/true); }
  void LetGo();

 private:
  void Start(uint32_t ms, bool inTurns, bool fromATick = false);

  platform::Event taken_;
  platform::Event letGo_;
  platform::Thread thread_;
};

}  // namespace ulvermon::fakes
