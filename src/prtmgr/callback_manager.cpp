#include "prtmgr/callback_manager.h"

#include <algorithm>
#include <exception>

#include "platform/thread.h"
#include "prtmgr/callback_mode.h"
#include "prtmgr/event_ids.h"

namespace ulvermon {
namespace {

bool ModeLetsThrough(uint32_t mode, uint32_t flags, uint32_t eventId) {
  using namespace callback_mode;
  if (mode == 0) return true;
  const uint32_t id = eventId & ~event_id::kUndecoded;
  if (mode & kDeviceCheck) return (flags & kDeviceCheck) || id == PHE_ID_DEVICE_STATE || id == PHE_ID_OFFLINE_STATE;
  if (id == event_id::kByteAnswer) return mode & flags & (kJobCompletion | kPrinterCheck | kPageWait);
  if (id == event_id::kProcessId) return mode & flags & (kJobCompletion | kPageWait);
  return true;
}

// False when the system has no thread to give.
template <class Body>
bool StartThread(std::list<platform::Thread>& threads, Body body) noexcept {
  try {
    return threads.emplace_back().Start("EventNoticeThread", body);
  } catch (const std::exception&) {
    return false;
  }
}

}  // namespace

void CCallbackManager::RegisterCallback(uint32_t eventId, EventCallback callback, void* context, uint32_t flags) {
  platform::Locked locked(lock_);
  const Listener listener{callback, context};
  if (const auto known = Find(listener); known != registrations_.end()) {
    known->eventIds.insert(eventId);
    known->flags = flags;
  } else {
    registrations_.push_back({listener, flags, {eventId}});
  }
}

bool CCallbackManager::UnregisterCallback(uint32_t eventId, EventCallback callback, void* context) {
  platform::Locked locked(lock_);
  const Listener listener{callback, context};
  const auto known = Find(listener);
  const bool removed = known != registrations_.end() && known->eventIds.erase(eventId) != 0;
  if (removed && known->eventIds.empty()) registrations_.erase(known);
  // Also when nothing was removed: a callback that has just unregistered itself may still be running.
  AwaitCalls(listener, eventId);
  return removed;
}

void CCallbackManager::NoticeEvent(uint32_t eventId, ByteView data, uint32_t mode) {
  auto calls = SelectCalls(eventId, mode);
  std::list<platform::Thread> threads;  // joined on the way out
  while (calls.size() > 1 && StartThread(threads, [this, data, call = calls.back()] { MakeCall(call, data); })) {
    calls.pop_back();
  }
  // The last one needs no thread, and those that got none are better late than lost.
  for (const auto call : calls) MakeCall(call, data);
}

bool CCallbackManager::IsInCallback() const {
  const uint32_t self = platform::CurrentThreadId();
  platform::Locked locked(lock_);
  return std::ranges::any_of(calls_, [&](const Call& call) { return call.threadId == self; });
}

std::vector<CCallbackManager::Registration>::iterator CCallbackManager::Find(const Listener& listener) {
  return std::ranges::find(registrations_, listener, &Registration::listener);
}

std::vector<CCallbackManager::CallList::iterator> CCallbackManager::SelectCalls(uint32_t eventId, uint32_t mode) {
  platform::Locked locked(lock_);
  CallList calls;
  std::vector<CallList::iterator> selected;
  for (const Registration& registration : registrations_) {
    if (registration.eventIds.contains(eventId) && ModeLetsThrough(mode, registration.flags, eventId)) {
      selected.push_back(calls.insert(calls.end(), {registration.listener, eventId}));
    }
  }
  calls_.splice(calls_.end(), calls);
  return selected;
}

void CCallbackManager::MakeCall(CallList::iterator call, ByteView data) noexcept {
  platform::Locked locked(lock_);
  if (call->state == Call::State::Pending) {
    call->state = Call::State::Running;
    call->threadId = platform::CurrentThreadId();
    const Call made = *call;
    platform::Unlocked unlocked(lock_);
    try {
      made.listener.callback(made.listener.context, made.eventId, data.empty() ? nullptr : data.data(), data.size());
    } catch (...) {
      // One callback's failure must not cost the others this event, nor everyone the next.
    }
  }
  calls_.erase(call);
  callsChanged_.NotifyAll();
}

void CCallbackManager::AwaitCalls(const Listener& listener, uint32_t eventId) {
  const auto concerned = [&](const Call& call) { return call.listener == listener && call.eventId == eventId; };
  for (Call& call : calls_) {
    if (concerned(call) && call.state == Call::State::Pending) call.state = Call::State::Dropped;
  }

  // A callback does not wait for a call that is unregistering too: that is itself, or one that may be waiting for it.
  const bool fromCallback = IsInCallback();
  const auto holdsUp = [&](const Call& call) {
    if (!concerned(call)) return false;
    return call.state == Call::State::Running || (call.state == Call::State::Unregistering && !fromCallback);
  };
  MarkOwnCalls(Call::State::Unregistering);
  callsChanged_.WaitFor(lock_, kInfinite, [&] { return std::ranges::none_of(calls_, holdsUp); });
  MarkOwnCalls(Call::State::Running);
}

void CCallbackManager::MarkOwnCalls(Call::State state) {
  const uint32_t self = platform::CurrentThreadId();
  for (Call& call : calls_) {
    if (call.threadId == self) call.state = state;
  }
}

}  // namespace ulvermon
