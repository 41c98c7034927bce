#include "platform/thread.h"

#include <utility>

namespace ulvermon::platform {

bool Thread::Start(const char* name, std::function<void()> body) {
  if (Running()) return false;
  Join();
  body_ = std::move(body);
  stop_.Reset();
  finished_.Reset();
  if (Launch(name)) return true;
  body_ = nullptr;
  finished_.Set();
  return false;
}

void Thread::JoinOrTerminate(uint32_t ms, uint32_t exitCode) {
  if (Join(ms)) return;
  Terminate(exitCode);
  finished_.Set();
}

}  // namespace ulvermon::platform
