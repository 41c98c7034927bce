#pragma once

#include <cstdint>
#include <span>

namespace ulvermon::netio {

// Event codes. An event's flag is the number of words that its value points to.
inline constexpr uint32_t PORT_EVENT_RECEIVE_DATA = 0x10000000;  // no value; the bytes the printer sent
inline constexpr uint32_t PORT_EVENT_STATUS = 0x40000000;        // value: a device status
inline constexpr uint32_t PORT_EVENT_SOCKET_ERROR = 0x40000002;  // value: 0, then the socket error code
inline constexpr uint32_t PORT_EVENT_LOCK_STATE = 0x40000003;    // value: kLockFree, kLockOther or kLockDropped

// Device statuses.
inline constexpr uint32_t kStatusOnline = 0;
inline constexpr uint32_t kStatusOffline = 1;
inline constexpr uint32_t kStatusPoweredOff = 2;

// Lock states.
inline constexpr uint32_t kLockFree = 0;
inline constexpr uint32_t kLockHeld = 1;     // by this port
inline constexpr uint32_t kLockOther = 2;    // by another host, or another connection of this one
inline constexpr uint32_t kLockDropped = 3;  // only as an event: this port has lost its hold

// A client's ear on a port; it must outlive the port. Events come on the port's status thread, the first ones on the
// thread inside Open, and socket errors on whichever thread met them. Open and Close wait for those threads, so a
// handler neither calls into the port nor waits for a thread that does.
class IPortEventSink {
 public:
  // `value` and `data` are valid only during the call. The result is ignored.
  virtual uint32_t OnEvent(uint32_t code, uint32_t flag, const uint32_t* value, std::span<const uint8_t> data) = 0;

 protected:
  ~IPortEventSink() = default;
};

}  // namespace ulvermon::netio
