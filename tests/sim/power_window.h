#pragma once

#include <cstddef>
#include <cstdint>

namespace ulvermon::sim {

// Reach it through State<WindowFaults>().
struct WindowFaults {
  bool refuseClass = false;
  bool refuseWindow = false;
  int refusePosts = 0;  // this many of the next
};

// Sends a power broadcast to every window, waits until each has handled it or is gone, and answers how many there were.
size_t BroadcastPower(uint64_t event);

}  // namespace ulvermon::sim
