#pragma once

#include <cstdint>

#include "base/bytes.h"
#include "base/control_codes.h"
#include "prtmgr/result.h"

// The printer manager: talks to the printer on a standard port, for the device manager above it.
//
// Every operation may be called from any thread, also while another closes the handle, and none throws. All but
// PrtMgr_Close may be called from a callback.
namespace ulvermon {

class CPortMonitor;

// The caller's record of one handle.
struct PrtMgrPortHandle {
  CPortMonitor* port = nullptr;  // the caller's, set before the open; must outlive the close
  uint64_t number = 0;           // written by a successful open
};

PrtMgrResult PrtMgr_Open(PrtMgrPortHandle& handle, const char16_t* portName);

// Ends every thread of the handle, so the caller must hold no lock that one of its callbacks takes.
PrtMgrResult PrtMgr_Close(const PrtMgrPortHandle& handle);

// Holds the printer for a job; locks nest. Waits 1000 ms whatever is asked. After a failure the thread's last error is
// error::kTimeout when another try makes sense.
PrtMgrResult PrtMgr_Lock(const PrtMgrPortHandle& handle, uint32_t timeoutMs);
PrtMgrResult PrtMgr_Unlock(const PrtMgrPortHandle& handle);

// Adds `data` to the open job. Without one, waits for a ready printer, sends, and awaits the event `replyId` when one
// is named; a time-out of 0 then means 150 seconds.
PrtMgrResult PrtMgr_SendReceive(const PrtMgrPortHandle& handle, ByteView data, uint32_t* written, uint32_t replyId = 0,
                                uint32_t timeoutMs = 0, MutableByteView reply = {}, uint32_t* replyLength = nullptr);

// Answers one of the PH_ control codes.
PrtMgrResult PrtMgr_Ioctl(const PrtMgrPortHandle& handle, uint32_t code, ByteView in, MutableByteView out,
                          uint32_t* returned = nullptr);

PrtMgrResult PrtMgr_RegisterCallback(const PrtMgrPortHandle& handle, uint32_t eventId, EventCallback callback,
                                     void* context);

// Waits for the calls of this registration that are under way on other threads, so the caller must hold no lock that
// the callback takes.
PrtMgrResult PrtMgr_UnRegisterCallback(const PrtMgrPortHandle& handle, uint32_t eventId, EventCallback callback,
                                       void* context);

}  // namespace ulvermon
