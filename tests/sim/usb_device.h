#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "base/bytes.h"
#include "fakes/wire.h"

namespace ulvermon::sim {

// A USB printer's interface, which counts the bytes of each write and tells the count on request.
struct UsbPrinter {
  static constexpr uint32_t kReady = 0x18;

  std::u16string path;
  fakes::Wire* farEnd = nullptr;  // null: bytes go nowhere

  // The test's switches.
  uint32_t portStatus = kReady;
  size_t room = SIZE_MAX;                // how many more bytes it takes; then a write stays pending
  bool stalled = false;                  // a write fails as on a stalled pipe, until vendor request 0x21
  std::optional<uint32_t> claimedCount;  // told in place of the true count
  bool answersCount = true;

  // Handles from before an Unplug stay dead.
  void Unplug();
  void Plug();

  // What the host has done.
  Bytes vendorRequests;
  int openHandles = 0;

  // The simulation's own.
  bool plugged = true;
  uint32_t timesUnplugged = 0;
  bool claimed = false;
  uint32_t received = 0;
};

// Plugs a printer in and gives it that port number in the registry. Lives as long as the world.
UsbPrinter& AddUsbPrinter(uint32_t portNumber, fakes::Wire* farEnd);

// `during` runs at the start of each search for the USB printers, on the searching thread: the search lasts as long as
// it does. Null lets searches run at once again.
void HoldUsbSearch(std::function<void()> during);

}  // namespace ulvermon::sim
