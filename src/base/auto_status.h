#pragma once

#include <cstdint>

#include "base/bytes.h"

// The printer's automatic status, which it sends by itself when its condition changes and which event PHE_DATA_ASB
// and the control code PH_GET_ASB carry: four bytes, read as one little-endian word. The bits are named as masks of
// that word, so the second byte's bit 0x04 is 0x0400.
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

// One automatic status, from the word or from the bytes of a report.
class AutoStatus {
 public:
  constexpr explicit AutoStatus(uint32_t word) : word_(word) {}

  // A byte that the report lacks reads as 0.
  static constexpr AutoStatus FromBytes(ByteView report) {
    uint32_t word = 0;
    for (size_t i = 4; i-- > 0;) word = word << 8 | ByteAt(report, i);
    return AutoStatus(word);
  }

  constexpr uint32_t Word() const { return word_; }
  constexpr bool HasAny(uint32_t bits) const { return (word_ & bits) != 0; }

 private:
  uint32_t word_;
};

}  // namespace ulvermon
