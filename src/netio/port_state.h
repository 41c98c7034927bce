#pragma once

#include <cstdint>

namespace ulvermon::netio {

// The keys of a port's state values.
inline constexpr uint32_t PORT_STATE_LOCK = 0;            // kLockFree, kLockHeld or kLockOther; read-only
inline constexpr uint32_t PORT_STATE_SEND_MODE = 1;       // 1: write even while the printer is offline
inline constexpr uint32_t PORT_STATE_RECEIVE_PAUSED = 2;  // 1: received data is not delivered
inline constexpr uint32_t PORT_STATE_STATUS_PAUSED = 3;   // 1: the status is not polled
inline constexpr uint32_t PORT_STATE_DEVICE_STATUS = 4;   // a device status; read-only
inline constexpr uint32_t PORT_STATE_UNSENT = 5;          // bytes that the last send left unwritten
inline constexpr uint32_t kPortStateCount = 6;

// Who asks for a value. Only handlers see it: both kinds of a key are one value.
inline constexpr uint32_t kKindClient = 0;
inline constexpr uint32_t kKindPort = 1;

}  // namespace ulvermon::netio
