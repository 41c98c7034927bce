#pragma once

#include <cstdint>
#include <optional>

#include "base/deadline.h"

namespace ulvermon::platform {

// Milliseconds, wrapping every 49 days. Compare tick counts only through a Deadline.
uint32_t Ticks();
// The same, from a clock that moves every millisecond. Ticks may move in steps of some milliseconds, which would show a
// short wait as none; this one is for measuring such a wait.
uint32_t FineTicks();

inline Deadline DeadlineIn(uint32_t ms) { return {Ticks(), ms}; }

// A pause that nothing ends early. A thread of ours waits on its stop signal instead.
void Delay(uint32_t ms);

struct LocalTime {
  uint32_t year, month, day, hour, minute, second, millisecond;
};

std::optional<LocalTime> LocalTimeNow();

}  // namespace ulvermon::platform
