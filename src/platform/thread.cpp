/*
 * Runs each body on a share that owner and thread hold jointly, which Release replaces to part
 * them.
 */
#include "platform/thread.h"

#include <new>
#include <utility>

namespace ulvermon::platform {

bool Thread::Start(const char* name, std::function<void()> body) {
  if (Running()) return false;
  Join();
  shared_->body = std::move(body);
  shared_->stop.Reset();
  shared_->finished.Reset();
  startError_ = Launch(name);
  if (startError_ == 0) return true;
  shared_->body = nullptr;
  // Otherwise Running would stay true and refuse every later Start.
  shared_->finished.Set();
  return false;
}

void Thread::Release() {
  RequestStop();
  if (Join(0)) return;
  std::shared_ptr<Shared> next;
  try {
    // Made before Detach, while joining is still possible.
    next = std::make_shared<Shared>();
  } catch (const std::bad_alloc&) {
    Join();
    return;
  }
  Detach();
  shared_ = std::move(next);
}

}  // namespace ulvermon::platform
