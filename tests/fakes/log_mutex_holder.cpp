#include "fakes/log_mutex_holder.h"

#include "platform/clock.h"
#include "platform/named_mutex.h"

namespace ulvermon::fakes {
namespace {

constexpr char16_t kLogMutexName[] = u"Global\\{3C9E5A21-7B04-4D6F-9A18-E2F05B7C4D93}";

// Until the tick count next moves; true when told to go first.
bool WaitForATick(platform::Event& letGo) {
  for (const uint32_t start = platform::Ticks(); platform::Ticks() == start;) {
    if (letGo.Wait(1)) return true;
  }
  return false;
}

}  // namespace

void LogMutexHolder::Start(uint32_t ms, bool inTurns, bool fromATick) {
  LetGo();
  letGo_.Reset();
  taken_.Reset();
  const bool started = thread_.Start("other process", [this, ms, inTurns, fromATick] {
    platform::NamedMutex mutex(kLogMutexName);
    while (mutex.Acquire(kInfinite) == platform::NamedMutex::Wait::Acquired) {
      taken_.Set();
      const bool toldToGo = (fromATick && WaitForATick(letGo_)) || letGo_.Wait(ms);
      mutex.Release();
      if (toldToGo || !inTurns) return;
    }
  });
  if (started) taken_.Wait();
}

void LogMutexHolder::LetGo() {
  letGo_.Set();
  thread_.Join();
}

}  // namespace ulvermon::fakes
