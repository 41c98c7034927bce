#include "fakes/log_mutex_holder.h"

#include "platform/named_mutex.h"

namespace ulvermon::fakes {
namespace {

constexpr char16_t kLogMutexName[] = u"Global\\{3C9E5A21-7B04-4D6F-9A18-E2F05B7C4D93}";

}  // namespace

void LogMutexHolder::Start(uint32_t ms, bool inTurns) {
  LetGo();
  letGo_.Reset();
  taken_.Reset();
  const bool started = thread_.Start("other process", [this, ms, inTurns] {
    platform::NamedMutex mutex(kLogMutexName);
    while (mutex.Acquire(kInfinite) == platform::NamedMutex::Wait::Acquired) {
      taken_.Set();
      const bool toldToGo = letGo_.Wait(ms);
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
