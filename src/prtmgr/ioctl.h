#pragma once

#include <cstdint>
#include <optional>

#include "base/auto_status.h"
#include "base/bytes.h"
#include "prtmgr/result.h"

namespace ulvermon {

class CPortContext;

// Routes a control code of a handle to the member that answers it, and logs the call. A view without data is a buffer
// that was not given. The code event_id::LatestOf(id) reads an event's latest data.
PrtMgrResult Ioctl(CPortContext& context, uint32_t code, ByteView in, MutableByteView out,
                   uint32_t* returned = nullptr);

// The same for a handle number, which may be one that is not open.
PrtMgrResult Ioctl(uint64_t handleNumber, uint32_t code, ByteView in, MutableByteView out, uint32_t* returned);

// The number that `code` reads, or `fallback` when there is none.
uint32_t QueryNumber(CPortContext& context, uint32_t code, uint32_t fallback);

// The port's power, read as every power report is; nothing when there is no report of it.
std::optional<uint32_t> QueryPower(CPortContext& context);

// The latest automatic status, read as every one is; nothing without one.
std::optional<AutoStatus> QueryAutoStatus(CPortContext& context);

}  // namespace ulvermon
