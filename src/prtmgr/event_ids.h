#pragma once

#include <cstdint>

#include "base/control_codes.h"

// The events that only the printer manager knows by name. Those it shares with the device managers are the PHE_
// constants, and events/response_table.cpp lists every response of a printer.
namespace ulvermon::event_id {

constexpr uint32_t kUnitStatus = 0x50006;
constexpr uint32_t kRealTimeStatus = 0x50007;
constexpr uint32_t kUnitReady = 0x50008;
constexpr uint32_t kByteAnswer = 0x50011;
constexpr uint32_t kInfoAnswer = 0x50012;
constexpr uint32_t kNameAnswer = 0x50013;
constexpr uint32_t kPowerOffNotice = 0x50014;
constexpr uint32_t kPowerOnNotice = 0x50015;
constexpr uint32_t kProcessId = 0x50016;
constexpr uint32_t kOfflineModel = 0x50017;
constexpr uint32_t kOfflineName = 0x50018;
constexpr uint32_t kOfflineCause = 0x50021;
constexpr uint32_t kOfflineResponse = 0x50022;

constexpr uint32_t kUnknownByte = 0x501FC;          // a byte that starts no response
constexpr uint32_t kBrokenResponse = 0x501FD;       // what had arrived of a response that stayed incomplete
constexpr uint32_t kUnsolicitedResponse = 0x501FE;  // every response is also posted, as received, under one of these
constexpr uint32_t kRequestedResponse = 0x501FF;

constexpr uint32_t kPortData = 0x60002;  // each block as the port read it
constexpr uint32_t kPortSignal = 0x60003;

// Added to a response's id: its bytes as received, posted just before their decoded form.
constexpr uint32_t kUndecoded = 0x100;

// The control code that reads an event's latest data.
constexpr uint32_t LatestOf(uint32_t eventId) { return eventId | 0x40000000; }

}  // namespace ulvermon::event_id
