#pragma once

#include <algorithm>
#include <cstdint>

#include "base/deadline.h"
#include "platform/clock.h"
#include "platform/transfer.h"
#include "sim/sim.h"

// What the simulated devices share.
namespace ulvermon::sim {

constexpr uint32_t kOperationAborted = 995;

// A wire cannot announce that it has bytes or room, so a pending transfer asks it this often.
constexpr uint32_t kWirePollInterval = 5;

enum class Pending { Again, TimedOut, Cancelled };

// One wait of a pending transfer.
inline Pending AwaitWire(const char* what, const Deadline& deadline, platform::CancelSignals cancel) {
  const uint32_t left = deadline.Remaining(platform::Ticks());
  if (left == 0) return Pending::TimedOut;
  Call call;
  const auto cancelled = [&] {
    return std::ranges::any_of(cancel, [](const platform::Event* signal) { return Peek(*signal); });
  };
  return Block(what, cancelled, std::min(left, kWirePollInterval)) ? Pending::Cancelled : Pending::Again;
}

// Runs a look at, or a change of, simulator state as one platform call. A wire is never used inside one: its locks
// must stay visible to ThreadSanitizer.
template <class Action>
auto AsCall(Action action) {
  Call call;
  return action();
}

}  // namespace ulvermon::sim
