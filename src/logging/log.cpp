#include "logging/log.h"

#include <atomic>
#include <memory>

#include "logging/log_front.h"
#include "platform/last_error.h"
#include "platform/once.h"
#include "platform/system.h"

namespace ulvermon {
namespace {

constinit std::atomic<int32_t> logUserCount = 0;

// The front is built late and so destroyed early: other static objects may still log from their destructors.
constinit std::atomic<bool> frontDestroyed = false;

// Destroyed at unload, where nothing may wait: a front that another thread is still inside is left to it, not freed
// under it.
struct ProcessLogFront {
  ~ProcessLogFront() {
    frontDestroyed = true;
    if (!front->Terminate()) static_cast<void>(front.release());
  }
  std::unique_ptr<CLogFront> front = std::make_unique<CLogFront>();
};

// Logging must not show in its caller, neither as an exception nor as a changed last error.
template <class Action>
void WithFront(const Action& action) noexcept {
  if (frontDestroyed) return;
  const uint32_t lastError = platform::LastError();
  try {
    action(GetLogFront());
  } catch (...) {
    // The line is lost, and there is nowhere to say so.
  }
  platform::SetLastErrorCode(lastError);
}

}  // namespace

CLogFront& GetLogFront() { return *platform::BuiltOnce<ProcessLogFront>().front; }

CLogFrontUser::CLogFrontUser() noexcept { logUserCount.fetch_add(1, std::memory_order_relaxed); }

CLogFrontUser::~CLogFrontUser() {
  if (logUserCount.fetch_sub(1, std::memory_order_relaxed) == 1) WithFront([](CLogFront& front) { front.Release(); });
}

void WriteLogList(uint32_t /*level*/, const char16_t* format, FormatArgs args) noexcept {
  WithFront([&](CLogFront& front) {
    if (!front.IsInitialized()) {
      front.Initialize(CLogFront::MakeLogName(platform::OwnModulePath().value_or(u"")), /*preferOutside=*/true);
    }
    front.Log(format, args);
  });
}

}  // namespace ulvermon
