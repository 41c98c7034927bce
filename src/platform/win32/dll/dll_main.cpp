// The library's two doors. This file is compiled into the DLL itself, not into a static library: the import library
// of the spooler has a DllMain of its own, which would otherwise win.

#include "platform/win32/win32.h"

#include <winspool.h>

#include <winsplp.h>  // needs the two above

#include <cstddef>

#include "base/monitor_table.h"
#include "monitor/entry_points.h"
#include "platform/system.h"

namespace ulvermon {

#define SAME_ENTRY(name) static_assert(offsetof(MonitorTable, name) == offsetof(MONITOR2, name))
SAME_ENTRY(pfnOpenPort);
SAME_ENTRY(pfnOpenPortEx);
SAME_ENTRY(pfnStartDocPort);
SAME_ENTRY(pfnWritePort);
SAME_ENTRY(pfnReadPort);
SAME_ENTRY(pfnEndDocPort);
SAME_ENTRY(pfnClosePort);
SAME_ENTRY(pfnGetPrinterDataFromPort);
SAME_ENTRY(pfnSetPortTimeOuts);
SAME_ENTRY(pfnShutdown);
#undef SAME_ENTRY

static_assert(sizeof(MonitorTable) <= sizeof(MONITOR2));
static_assert(sizeof(Bool) == sizeof(BOOL));
static_assert(sizeof(CommTimeouts) == sizeof(COMMTIMEOUTS));
static_assert(sizeof(DocInfo1) == sizeof(DOC_INFO_1W));
static_assert(sizeof(DocInfo2) == sizeof(DOC_INFO_2W) && offsetof(DocInfo2, jobId) == offsetof(DOC_INFO_2W, JobId));
static_assert(sizeof(DocInfo3) == sizeof(DOC_INFO_3W) && offsetof(DocInfo3, flags) == offsetof(DOC_INFO_3W, dwFlags));

}  // namespace ulvermon

extern "C" BOOL WINAPI DllMain(HINSTANCE module, DWORD reason, void* /*reserved*/) {
  if (reason == DLL_PROCESS_ATTACH) {
    ulvermon::platform::SetOwnModule(module);
    ulvermon::OnProcessAttach();
  } else if (reason == DLL_PROCESS_DETACH) {
    ulvermon::platform::SetOwnModule(nullptr);
    ulvermon::OnProcessDetach();
  }
  return TRUE;
}

extern "C" LPMONITOR2 WINAPI InitializePrintMonitor2(PMONITORINIT /*init*/, PHANDLE /*monitor*/) {
  return reinterpret_cast<LPMONITOR2>(ulvermon::InitializeMonitor());
}
