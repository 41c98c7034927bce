#include "monitor/event_listener.h"

#include <map>
#include <utility>

#include "base/scope_exit.h"
#include "platform/condition.h"
#include "platform/lock.h"
#include "platform/once.h"

namespace ulvermon {
namespace {

struct Entry {
  EventListener::Receiver receiver;
  uint32_t inside = 0;  // deliveries under way
  bool stopping = false;
};

struct Listeners {
  platform::Lock lock;
  platform::Condition left;  // a delivery has left a receiver that is stopping
  std::map<uintptr_t, Entry> entries;
  uintptr_t lastKey = 0;
};

// Never destroyed before the library goes: a late delivery must always find the list, if not the receiver.
Listeners& TheListeners() { return platform::BuiltOnce<Listeners>(); }

uintptr_t Enter(EventListener::Receiver receiver) {
  Listeners& listeners = TheListeners();
  const platform::Locked locked(listeners.lock);
  const uintptr_t key = ++listeners.lastKey;
  listeners.entries[key].receiver = std::move(receiver);
  return key;
}

}  // namespace

EventListener::EventListener(Receiver receiver) : key_(Enter(std::move(receiver))) {}

void EventListener::Initialize() { TheListeners(); }

void EventListener::Stop() {
  Listeners& listeners = TheListeners();
  const platform::Locked locked(listeners.lock);
  const auto found = listeners.entries.find(key_);
  if (found == listeners.entries.end()) return;
  found->second.stopping = true;
  listeners.left.WaitFor(listeners.lock, kInfinite, [&] { return found->second.inside == 0; });
  listeners.entries.erase(found);
}

void EventListener::Deliver(const void* context, uint32_t eventId, ByteView data) {
  Listeners& listeners = TheListeners();
  Entry* entry = nullptr;
  {
    const platform::Locked locked(listeners.lock);
    const auto found = listeners.entries.find(reinterpret_cast<uintptr_t>(context));
    if (found == listeners.entries.end() || found->second.stopping) return;
    entry = &found->second;
    ++entry->inside;
  }

  // The entry stays while a delivery is inside it, and the counting is done under the list's lock alone, which
  // outlives every receiver: nothing of the receiver's is touched once it may go.
  const ScopeExit leave([&] {
    const platform::Locked locked(listeners.lock);
    if (--entry->inside == 0 && entry->stopping) listeners.left.NotifyAll();
  });
  entry->receiver(eventId, data);
}

}  // namespace ulvermon
