#include <algorithm>
#include <array>
#include <exception>
#include <new>

#include "platform/condition.h"
#include "platform/event.h"
#include "platform/lock.h"
#include "platform/once.h"
#include "platform/win32/win32.h"

namespace ulvermon::platform {

static_assert(kInfinite == INFINITE);
static_assert(sizeof(INIT_ONCE) == sizeof(void*) && alignof(INIT_ONCE) == alignof(void*));

struct Lock::Native {
  CRITICAL_SECTION section;
  uint32_t depth = 0;  // the holder's
};

Lock::Lock() : native_(std::make_unique<Native>()) { InitializeCriticalSection(&native_->section); }
Lock::~Lock() { DeleteCriticalSection(&native_->section); }

void Lock::Acquire() {
  EnterCriticalSection(&native_->section);
  ++native_->depth;
}

bool Lock::TryAcquire() {
  if (!TryEnterCriticalSection(&native_->section)) return false;
  ++native_->depth;
  return true;
}

void Lock::Release() {
  --native_->depth;
  LeaveCriticalSection(&native_->section);
}

namespace {

constexpr INIT_ONCE kNotRun = INIT_ONCE_STATIC_INIT;
static_assert(kNotRun.Ptr == nullptr, "a Once starts as a null pointer");

// What the system's one-time call carries to its callback, and back: an exception must not cross the system's frames.
struct OnceCall {
  void (*action)(void*);
  void* context;
  std::exception_ptr failure;
};

BOOL CALLBACK RunOnceCall(INIT_ONCE* /*once*/, void* parameter, void** /*result*/) {
  auto& call = *static_cast<OnceCall*>(parameter);
  try {
    call.action(call.context);
    return TRUE;
  } catch (...) {
    call.failure = std::current_exception();
    return FALSE;  // leaves the record as it was, for the next caller
  }
}

}  // namespace

void Once::RunNative(void (*action)(void*), void* context) {
  OnceCall call{action, context, nullptr};
  if (InitOnceExecuteOnce(reinterpret_cast<INIT_ONCE*>(&state_), RunOnceCall, &call, nullptr)) return;
  if (call.failure) std::rethrow_exception(call.failure);
  throw std::bad_alloc();  // the system's own failure: what the action builds does not exist
}

struct Condition::Native {
  CONDITION_VARIABLE variable = CONDITION_VARIABLE_INIT;
};

Condition::Condition() : native_(std::make_unique<Native>()) {}
Condition::~Condition() = default;

void Condition::NotifyAll() { WakeAllConditionVariable(&native_->variable); }

void Condition::Wait(Lock& lock, uint32_t ms) {
  // Windows gives up exactly one hold, so the others go by hand.
  const uint32_t holds = lock.native_->depth;
  while (lock.native_->depth > 1) lock.Release();
  lock.native_->depth = 0;
  SleepConditionVariableCS(&native_->variable, &lock.native_->section, ms);
  lock.native_->depth = 1;
  while (lock.native_->depth < holds) lock.Acquire();
}

Event::Event(Mode mode, bool set) : native_(std::make_unique<Native>()) {
  native_->handle.reset(CreateEventW(nullptr, mode == Mode::Manual, set, nullptr));
  if (!native_->handle) throw std::bad_alloc();
}

Event::~Event() = default;

void Event::Set() { SetEvent(native_->handle.get()); }
void Event::Reset() { ResetEvent(native_->handle.get()); }
bool Event::Wait(uint32_t ms) const { return WaitForSingleObject(native_->handle.get(), ms) == WAIT_OBJECT_0; }

std::optional<size_t> WaitAny(std::initializer_list<const Event*> events, uint32_t ms) {
  std::array<HANDLE, MAXIMUM_WAIT_OBJECTS> handles{};
  DWORD count = 0;
  for (const Event* event : events) handles.at(count++) = event->native().handle.get();
  const DWORD position = WaitForMultipleObjects(count, handles.data(), FALSE, ms) - WAIT_OBJECT_0;
  if (position >= count) return std::nullopt;
  return position;
}

}  // namespace ulvermon::platform
