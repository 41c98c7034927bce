#pragma once

#include "base/monitor_table.h"

namespace ulvermon {

// Builds and opens the manager that the port's type calls for, enters it in the table and stores its handle in `port`.
// A device that cannot be reached yet still gets a handle; its first job reports the trouble.
bool CreateDeviceManager(Handle monitor, Handle portMonitor, const char16_t* portName, const char16_t* printerName,
                         Handle* port, const MonitorTable* below);

}  // namespace ulvermon
