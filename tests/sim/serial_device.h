#pragma once

#include <map>
#include <string>

#include "fakes/wire.h"
#include "platform/serial_device.h"

namespace ulvermon::sim {

// A serial line. It moves bytes at once, unless the flow control that the host chose holds them back.
struct SerialLine {
  fakes::Wire* farEnd = nullptr;  // null: bytes go nowhere

  // The test's switches.
  bool dsr = true;
  bool cts = true;
  bool xoff = false;
  bool broken = false;  // every operation fails

  // What the host has done.
  bool open = false;
  platform::SerialState state{.baudRate = 9600};
  CommTimeouts timeouts{};
  int stateChanges = 0;
};

// A line behind a DOS name such as "COM1", with the spooler's pipe in front of it. Lives as long as the world.
SerialLine& AddSerialLine(const std::u16string& dosName, fakes::Wire* farEnd);

// Handles from elsewhere that are serial handles, and the time-outs set on them. Reach it through State<>().
struct CommHandles {
  std::map<Handle, CommTimeouts> timeouts;
};

}  // namespace ulvermon::sim
