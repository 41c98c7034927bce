#pragma once

#include <cstdint>

#include "platform/event.h"

namespace ulvermon::netio {

// A manual-reset event.
class CSyncEvent {
 public:
  explicit CSyncEvent(bool signalled = false) : event_(platform::Event::Mode::Manual, signalled) {}
  ~CSyncEvent() { event_.Set(); }  // so that nobody stays blocked on it

  void Set(bool on = true) { on ? event_.Set() : event_.Reset(); }
  void Reset() { event_.Reset(); }

  // False when `ms` passed first.
  bool Wait(uint32_t ms) const { return event_.Wait(ms); }
  bool IsSet(uint32_t ms = 0) const { return Wait(ms); }

  const platform::Event* GetHandle() const { return &event_; }

 private:
  platform::Event event_;
};

}  // namespace ulvermon::netio
