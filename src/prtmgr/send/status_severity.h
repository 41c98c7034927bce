#pragma once

#include <cstdint>

#include "base/bytes.h"
#include "base/control_codes.h"
#include "prtmgr/event_ids.h"

namespace ulvermon {

// A warning halts a job whose pages may be resent; an error halts every job and cancels a synchronous send.
enum class Severity { Nothing, Warning, Error };

// The events that can have a severity.
inline constexpr uint32_t kWatchedEvents[] = {
    PHE_DATA_ASB,
    PHE_DATA_ASB_INK,
    event_id::kUnitStatus,
    event_id::kOfflineResponse,
    event_id::kOfflineCause,
    event_id::kUnitReady,
    PHE_PORT_POWER,
    event_id::kPowerOnNotice,
    event_id::kPowerOffNotice,
};

struct SeverityRules {
  bool paperEndFails = false;
  bool synchronousSendRuns = false;  // it may be the very command that restarts the printer
};

// An automatic status is read as every one is; in the other reports a byte that is missing reads as 0.
Severity ClassifyStatus(uint32_t eventId, ByteView data, SeverityRules rules);

}  // namespace ulvermon
