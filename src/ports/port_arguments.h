#pragma once

#include "base/monitor_table.h"

namespace ulvermon {

// What the spooler opens a port with. The pointers are the spooler's, may be null, and hold only during that call.
struct PortArguments {
  Handle monitor = nullptr;
  Handle portMonitor = nullptr;
  const char16_t* portName = nullptr;
  const char16_t* printerName = nullptr;
  const MonitorTable* below = nullptr;
};

// What the spooler starts a document with, on the same terms.
struct JobRequest {
  const char16_t* printerName = nullptr;
  uint32_t id = 0;
  uint32_t level = 0;
  const void* docInfo = nullptr;
};

}  // namespace ulvermon
