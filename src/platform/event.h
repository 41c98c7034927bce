#pragma once

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <optional>

#include "base/deadline.h"

namespace ulvermon::platform {

// A signal between threads. A manual event stays set until it is reset; an automatic one ends a single wait.
class Event {
 public:
  enum class Mode { Manual, Automatic };

  // Throws std::bad_alloc when the system has no event to give.
  explicit Event(Mode mode = Mode::Manual, bool set = false);
  ~Event();

  void Set();
  void Reset();

  // False when `ms` passed first.
  bool Wait(uint32_t ms = kInfinite) const;
  bool IsSet() const { return Wait(0); }

  // For the rest of the platform layer, whose I/O waits also watch an event.
  struct Native;
  Native& native() const { return *native_; }

 private:
  const std::unique_ptr<Native> native_;
};

// The position of the first event that is set, or nothing when `ms` passed first.
std::optional<size_t> WaitAny(std::initializer_list<const Event*> events, uint32_t ms = kInfinite);

}  // namespace ulvermon::platform
