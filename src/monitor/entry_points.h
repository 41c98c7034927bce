#pragma once

#include "base/monitor_table.h"

// Where the loader and the spooler come in. None of these throws, nor does any function of the table.
namespace ulvermon {

// Both run under the loader's lock, so neither starts or joins a thread. Ports still open at detach stay open.
void OnProcessAttach() noexcept;
void OnProcessDetach() noexcept;

// The table of monitor functions, which lives as long as the library.
MonitorTable* InitializeMonitor() noexcept;

}  // namespace ulvermon
