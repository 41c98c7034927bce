#pragma once

#include <cstdint>
#include <functional>

#include "base/bytes.h"

namespace ulvermon {

// One receiver of device events, entered in a process-wide list under a key that is never given out twice.
//
// The key, not the receiver's address, is the context that the port below calls back with. A port may still deliver
// an event that it took up before the callback was unregistered. Under a key that event finds nothing; an address
// would lead it into freed memory, or into the manager that has since taken the same place.
//
// The list's lock is a leaf, never held while a receiver runs, and lives as long as the process.
class EventListener {
 public:
  using Receiver = std::function<void(uint32_t eventId, ByteView data)>;

  explicit EventListener(Receiver receiver);
  ~EventListener() { Stop(); }
  EventListener(const EventListener&) = delete;
  EventListener& operator=(const EventListener&) = delete;

  // What to register with the port below.
  void* Context() const { return reinterpret_cast<void*>(key_); }

  // Once it returns, no delivery is inside the receiver and none can reach it again. Not from inside a delivery.
  void Stop();

  // Runs the receiver that listens under `context`; an event for one that has stopped is dropped. Deliveries may
  // overlap.
  static void Deliver(const void* context, uint32_t eventId, ByteView data);

  // Builds the list and its lock now rather than at their first use.
  static void Initialize();

 private:
  const uintptr_t key_;
};

}  // namespace ulvermon
