#pragma once

#include "base/bytes.h"
#include "prtmgr/result.h"

namespace ulvermon {

class CPortContext;

// Answers the control code PH_COMMAND_ASYNC: opens, marks, ends, restarts or aborts a job in the handle's send engine.
// The caller must hold the printer's lock.
PrtMgrResult CommandAsync(CPortContext& context, ByteView input);

}  // namespace ulvermon
