#pragma once

#include <cstdint>

#include "base/bytes.h"
#include "prtmgr/port_info.h"
#include "prtmgr/result.h"

namespace ulvermon {

// Answers the PH_GET_PROPERTY_ and PH_SET_PROPERTY_ codes. `in` is a property path in UTF-16; a value to write follows
// its terminator. A read sets `returned` to the value's size in bytes, also when `out` is too small for it.
PrtMgrResult PropertyIoctl(CPortInfo& info, uint32_t code, ByteView in, MutableByteView out, uint32_t* returned);

}  // namespace ulvermon
