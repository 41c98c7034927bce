#pragma once

#include <cstdint>
#include <initializer_list>

#include "platform/event.h"

namespace ulvermon::platform {

// Manual events, any of which gives up a transfer that is still pending.
using CancelSignals = std::initializer_list<const Event*>;

// How a read, write or control of a device ended. It always has ended: one that is given up is cancelled and awaited,
// so the system holds on to no buffer after the call.
struct Transfer {
  enum class End {
    Done,
    Refused,  // failed at once
    Failed,   // failed after it had been pending
    GivenUp,  // out of time, or cancelled
  };

  End end = End::Done;
  uint32_t count = 0;  // as the driver reports it, whatever the end
  uint32_t error = 0;
};

}  // namespace ulvermon::platform
