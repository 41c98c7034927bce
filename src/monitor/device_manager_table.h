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

// Returns once no manager of a port of that name is closing, however long its close takes, and in the same step holds
// the smallest free handle, counting from 1, for a new manager of that port. An open waits here, since the port below
// belongs to the closing manager until its close is done; and a close of that name, which begins only once the
// handle's manager is added or withdrawn, does not run beside the open either.
Handle CDeviceManagerTable_Reserve(std::u16string_view portName);

// Enters the manager under the handle that Reserve held for it.
void CDeviceManagerTable_Add(Handle port, std::shared_ptr<CDeviceManager> manager);

// Frees a handle that Reserve held for a manager that could not be made.
void CDeviceManagerTable_Withdraw(Handle port);

// Null for a handle that is unknown, or whose port is opening or closing.
std::shared_ptr<CDeviceManager> CDeviceManagerTable_Find(Handle port);

// Waits while a manager of a port of the same name is being opened, closes the port's manager, which may take as long
// as its last job, and then frees the handle. False for a handle that Find would not find.
bool CDeviceManagerTable_Close(Handle port);

}  // namespace ulvermon
