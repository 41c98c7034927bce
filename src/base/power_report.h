#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

#include "base/bytes.h"

// The port's power state, and the report of it that event PHE_PORT_POWER and the control code PH_GET_PORT_POWER
// carry: the state as one little-endian 32-bit word.
//
// A report is exactly four bytes, in an event as in the answer to a request. One of any other size says nothing about
// the power: every reader acts as though it had not come, and an answer of another size as though the request had
// failed. The device managers have always dropped such an event unread, and so does everyone else here. No sender
// makes one, and reading its first bytes, or nothing, as a state would invent a power change, such as a printer that
// seems to come back on while it may still be off.
namespace ulvermon {

enum class PowerState : uint32_t {
  Ready = 0,
  Offline = 1,   // in error, busy or held
  PowerOff = 2,  // or undetermined
  LineDown = 3,  // the watched serial line
  Closed = 4,    // only ever a port's last power state; never reported
};

// On line or off line, but able to answer.
constexpr bool HasPower(PowerState state) { return state == PowerState::Ready || state == PowerState::Offline; }

namespace power_report {

constexpr size_t kSize = sizeof(uint32_t);

// Reported for a state that a port should never have given.
constexpr uint32_t kUnknown = 0xFFFFFFFF;

constexpr uint32_t ValueOf(PowerState state) { return static_cast<uint32_t>(state); }

constexpr uint32_t kPowerOn = ValueOf(PowerState::Ready);
constexpr uint32_t kPowerOff = ValueOf(PowerState::PowerOff);

// The word of a report, or nothing when it is not a report.
constexpr std::optional<uint32_t> Decode(ByteView report) {
  if (report.size() != kSize) return std::nullopt;
  return ReadLittleEndian<uint32_t>(report);
}

// The report in the answer to a request, of which the port gave `returned` bytes into `buffer`.
constexpr std::optional<uint32_t> DecodeAnswer(ByteView buffer, size_t returned) {
  return returned <= buffer.size() ? Decode(buffer.first(returned)) : std::nullopt;
}

constexpr bool Says(ByteView report, PowerState state) { return Decode(report) == ValueOf(state); }

// What is reported for a state that a port has just read: a state it should not have given becomes kUnknown.
constexpr uint32_t OfPortReading(uint32_t state) { return state <= ValueOf(PowerState::LineDown) ? state : kUnknown; }

// What is reported for a port's last power state, which is Closed before the first reading and after a close: the
// power of a port that has not been read is undetermined.
constexpr uint32_t OfLastState(PowerState state) {
  return state < PowerState::Closed ? ValueOf(state) : ValueOf(PowerState::PowerOff);
}

// The driver's own port monitor below the device managers reports the power by bits: both low bits set mean the
// power is off, and the second bit alone that the device cannot take a job. The device managers read every report
// this way, whoever sent it.
constexpr uint32_t kOffBits = 0x3;
constexpr uint32_t kNotReadyBit = 0x2;

constexpr bool MeansPowerOff(uint32_t value) { return (value & kOffBits) == kOffBits; }
constexpr bool MeansNotReady(uint32_t value) { return (value & kNotReadyBit) != 0; }

}  // namespace power_report
}  // namespace ulvermon
