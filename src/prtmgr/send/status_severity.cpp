#include "prtmgr/send/status_severity.h"

#include <algorithm>

#include "base/auto_status.h"
#include "base/power_report.h"

namespace ulvermon {
namespace {

// Bits of a report read as one little-endian word, as the automatic status is.
struct StatusBits {
  uint32_t eventId;
  uint32_t anyOf;
  Severity severity;
};

constexpr StatusBits kPaperEnd{PHE_DATA_ASB, asb::kPaperEnd, Severity::Warning};

// The first row with a bit set decides.
constexpr StatusBits kStatusBits[] = {
    {PHE_DATA_ASB, asb::kErrors, Severity::Error},
    {PHE_DATA_ASB, asb::kOffline | asb::kCoverOpen | asb::kFeedButton, Severity::Warning},
    {PHE_DATA_ASB, asb::kMinorTroubles | asb::kRecoverableError, Severity::Warning},
    kPaperEnd,
    {PHE_DATA_ASB_INK, 0x002E, Severity::Warning},
    {PHE_DATA_ASB_INK, 0x2200, Severity::Warning},
};

bool Matches(const StatusBits& bits, uint32_t eventId, ByteView data) {
  return bits.eventId == eventId && AutoStatus::FromBytes(data).HasAny(bits.anyOf);
}

Severity ClassifyBits(uint32_t eventId, ByteView data, SeverityRules rules) {
  if (rules.paperEndFails && Matches(kPaperEnd, eventId, data)) return Severity::Error;
  for (const StatusBits& bits : kStatusBits) {
    if (Matches(bits, eventId, data)) return bits.severity;
  }
  return Severity::Nothing;
}

Severity ClassifyOfflineCause(uint8_t cause) {
  constexpr uint8_t kFirstWarning = 0x20;
  constexpr uint8_t kFirstError = 0x60;
  constexpr uint8_t kLastError = 0x77;
  if (cause < kFirstWarning || cause > kLastError) return Severity::Nothing;
  return cause < kFirstError ? Severity::Warning : Severity::Error;
}

Severity WarningIf(bool condition) { return condition ? Severity::Warning : Severity::Nothing; }
Severity ErrorIf(bool condition) { return condition ? Severity::Error : Severity::Nothing; }

}  // namespace

Severity ClassifyStatus(uint32_t eventId, ByteView data, SeverityRules rules) {
  constexpr uint8_t kReadyBit = 0x01;
  constexpr uint8_t kCauseBits = 0x3F;
  switch (eventId) {
    case event_id::kUnitStatus:
      return WarningIf(ByteAt(data, 1) == '0');
    case event_id::kUnitReady:
      return WarningIf((ByteAt(data, 1) & kReadyBit) == 0);
    case event_id::kOfflineCause:
      return ClassifyOfflineCause(ByteAt(data, 0));
    case event_id::kOfflineResponse:
      return WarningIf(std::ranges::any_of(data, [](uint8_t byte) { return (byte & kCauseBits) != 0; }));
    case event_id::kPowerOffNotice:
      return Severity::Error;
    case event_id::kPowerOnNotice:
      return ErrorIf(!rules.synchronousSendRuns);
    case PHE_PORT_POWER:
      return ErrorIf(power_report::Says(data, PowerState::PowerOff));
    default:
      return ClassifyBits(eventId, data, rules);
  }
}

}  // namespace ulvermon
