#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

#include "base/bytes.h"

// The printer's automatic status, which it sends by itself when its condition changes and which event PHE_DATA_ASB
// and the control code PH_GET_ASB carry: four bytes, read as one little-endian word. The bits are named as masks of
// that word, so the second byte's bit 0x04 is 0x0400.
//
// A status is exactly four bytes, in an event as in the answer to a request. A report of any other size is none:
// every reader passes over it, as the device managers have always dropped it, and takes an answer of another size as
// no answer. The printer sends only whole ones; reading the bytes that a short one has, as if the rest were clear,
// would report a printer without trouble that may well have some.
namespace ulvermon {

namespace asb {

// First byte.
constexpr uint32_t kOffline = 0x00000008;
constexpr uint32_t kCoverOpen = 0x00000020;
constexpr uint32_t kFeedButton = 0x00000040;  // paper is being fed by hand

// Second byte.
constexpr uint32_t kMinorTroubles = 0x00000300;  // two conditions that only call for a warning
constexpr uint32_t kMechanicalError = 0x00000400;
constexpr uint32_t kCutterError = 0x00000800;
constexpr uint32_t kFatalError = 0x00002000;
constexpr uint32_t kRecoverableError = 0x00004000;

// Third byte: either paper sensor.
constexpr uint32_t kPaperEnd = 0x000C0000;

// The errors that stop a printer until someone sees to it.
constexpr uint32_t kErrors = kMechanicalError | kCutterError | kFatalError;

}  // namespace asb

// The ink status, which event PHE_DATA_ASB_INK carries in two bytes, named as masks of the little-endian word that
// they make. A byte that the report lacks has none of the bits.
namespace ink {

constexpr uint16_t kOut = 0x220E;  // an ink is used up
constexpr uint16_t kLow = 0x1101;  // an ink runs low
constexpr uint16_t kUnitFault = 0x0020;

// What halts a job whose pages may be resent.
constexpr uint16_t kTroubles = kOut | kUnitFault;

constexpr uint16_t WordOf(ByteView report) { return static_cast<uint16_t>(ByteAt(report, 1) << 8 | ByteAt(report, 0)); }

}  // namespace ink

// One automatic status, from the word or from the bytes of a report.
class AutoStatus {
 public:
  static constexpr size_t kSize = sizeof(uint32_t);

  constexpr explicit AutoStatus(uint32_t word) : word_(word) {}

  // The status of a report, or nothing when it is not one.
  static constexpr std::optional<AutoStatus> Decode(ByteView report) {
    if (report.size() != kSize) return std::nullopt;
    return AutoStatus(ReadLittleEndian<uint32_t>(report).value_or(0));
  }

  // The status in the answer to a request, of which the port gave `returned` bytes into `buffer`.
  static constexpr std::optional<AutoStatus> DecodeAnswer(ByteView buffer, size_t returned) {
    return returned <= buffer.size() ? Decode(buffer.first(returned)) : std::nullopt;
  }

  constexpr uint32_t Word() const { return word_; }
  constexpr bool HasAny(uint32_t bits) const { return (word_ & bits) != 0; }

 private:
  uint32_t word_;
};

}  // namespace ulvermon
