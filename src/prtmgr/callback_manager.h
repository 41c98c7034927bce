#pragma once

#include <cstdint>
#include <list>
#include <optional>
#include <set>
#include <vector>

#include "base/bytes.h"
#include "base/control_codes.h"
#include "platform/condition.h"
#include "platform/lock.h"

namespace ulvermon {

// The callbacks of one handle: who wants which events, and the calls under way.
//
// Safe on any thread. lock_ is never held while a callback runs, so a callback may register, unregister and deliver.
// The manager must outlive every NoticeEvent on it.
class CCallbackManager {
 public:
  // The flags are callback_mode bits, and replace those that this callback and context had for other ids.
  void RegisterCallback(uint32_t eventId, EventCallback callback, void* context, uint32_t flags);

  // Once this returns, the registration's context is not touched again: calls that have not begun are dropped, and
  // those running on other threads are waited for. False when there was no such registration.
  bool UnregisterCallback(uint32_t eventId, EventCallback callback, void* context);

  // Calls everyone who wants the event and whom `mode` lets through, side by side so that a slow one delays no other,
  // and returns when all of them have.
  void NoticeEvent(uint32_t eventId, ByteView data, uint32_t mode);

  // Whether the calling thread is inside a callback, and so must not wait for a delivery to end.
  bool IsInCallback() const;

 private:
  struct Listener {
    EventCallback callback;
    void* context;
    bool operator==(const Listener&) const = default;
  };

  struct Registration {
    Listener listener;
    uint32_t flags = 0;
    std::set<uint32_t> eventIds;
  };

  struct Call {
    enum class State { Pending, Dropped, Running, Unregistering };
    Listener listener;
    uint32_t eventId;
    State state = State::Pending;
    std::optional<uint32_t> threadId;  // once it runs
  };
  using CallList = std::list<Call>;

  std::vector<Registration>::iterator Find(const Listener& listener);
  std::vector<CallList::iterator> SelectCalls(uint32_t eventId, uint32_t mode);
  void MakeCall(CallList::iterator call, ByteView data) noexcept;
  void AwaitCalls(const Listener& listener, uint32_t eventId);
  void MarkOwnCalls(Call::State state);

  mutable platform::Lock lock_;  // guards everything below
  platform::Condition callsChanged_;
  std::vector<Registration> registrations_;
  CallList calls_;
};

}  // namespace ulvermon
