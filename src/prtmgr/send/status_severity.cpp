/*
 * Turns one printer report, given as an event id and its bytes, into a severity for the send.
 * ClassifyStatus chooses the test by event id and hands the automatic status and the offline cause
 * to helpers of their own. No state is kept, so what depends on the current send comes in through
 * the rules.
 */
#include "prtmgr/send/status_severity.h"

#include <algorithm>
#include <optional>

#include "base/auto_status.h"
#include "base/power_report.h"

namespace ulvermon {
namespace {

// Bits of the automatic status. The first row with a bit set decides.
struct StatusBits {
  uint32_t anyOf;
  Severity severity;
};
// The error row has to stay first: a status with both an error bit and the cover-open bit then
// comes out as Error. The rows below it all give Warning, so their order does not matter.
constexpr StatusBits kStatusBits[] = {
    {asb::kErrors, Severity::Error},
    {asb::kOffline | asb::kCoverOpen | asb::kFeedButton, Severity::Warning},
    {asb::kMinorTroubles | asb::kRecoverableError, Severity::Warning},
    {asb::kPaperEnd, Severity::Warning},
};

Severity ClassifyAutoStatus(ByteView data, SeverityRules rules) {
  const std::optional<AutoStatus> status = AutoStatus::Decode(data);
  if (!status) return Severity::Nothing;
  // Has to come before the table, which rates paper end alone as a Warning.
  if (rules.paperEndFails && status->HasAny(asb::kPaperEnd)) return Severity::Error;
  for (const StatusBits& bits : kStatusBits) {
    if (status->HasAny(bits.anyOf)) return bits.severity;
  }
  return Severity::Nothing;
}

// Causes 0x20 to 0x5F warn and 0x60 to 0x77 are errors; 0x1F and 0x78 fall outside and give
// Nothing.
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
      // Compares with the character '0', so a missing byte, read as 0, gives no warning.
      return WarningIf(ByteAt(data, 1) == '0');
    case event_id::kUnitReady:
      // Here a missing byte does warn, as its ready bit reads as clear.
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
    case PHE_DATA_ASB:
      return ClassifyAutoStatus(data, rules);
    case PHE_DATA_ASB_INK:
      return WarningIf((ink::WordOf(data) & ink::kTroubles) != 0);
    default:
      return Severity::Nothing;
  }
}

}  // namespace ulvermon
