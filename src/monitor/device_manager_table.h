#pragma once

#include <memory>
#include <string_view>

#include "base/monitor_table.h"
#include "monitor/device_manager.h"

// The process's open ports, by the handle that the spooler holds. The table's lock covers only the table: no manager
// is called under it, so one jammed printer cannot hold up another port.
namespace ulvermon {

// Builds the table and its lock now rather than at their first use.
void CDeviceManagerTable_Initialize();

// Enters the manager of a port under the smallest free handle, counting from 1.
Handle CDeviceManagerTable_Add(std::u16string_view portName, std::shared_ptr<CDeviceManager> manager);

// Null for a handle that is unknown or whose port is closing.
std::shared_ptr<CDeviceManager> CDeviceManagerTable_Find(Handle port);

// Returns once no manager of a port of that name is closing, however long its close takes. An open waits here, since
// the port below belongs to the closing manager until its close is done.
void CDeviceManagerTable_AwaitClose(std::u16string_view portName);

// Closes the port's manager, which may take as long as its last job, and then frees the handle. False for a handle
// that Find would not find.
bool CDeviceManagerTable_Close(Handle port);

}  // namespace ulvermon
