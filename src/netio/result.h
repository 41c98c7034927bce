#pragma once

#include <cstdint>

namespace ulvermon::netio {

// What every operation of the network library answers. The top bit marks an error, 0x4000xxxx a condition of the
// printer or the network, 0x2000xxxx a note.
enum class Result : uint32_t {
  Success = 0,

  Failure = 0x80000001,         // no memory, a missing piece, a malformed reply
  NotInitialized = 0x80000002,  // Initialize has not been called
  InvalidArgument = 0x80000003,
  Refused = 0x80000004,  // not open, already open, address in use; on a channel, an error in the reply
  NotHeld = 0x80000005,  // the port does not hold the printer
  Timeout = 0x80000006,
  Cancelled = 0x80000007,
  NotSupported = 0x80000008,  // version, selector or state key
  BufferTooSmall = 0x80000009,

  NotAvailable = 0x40000001,  // the printer is off, offline or silent, or a socket failed
  NotHandled = 0x40000003,    // only between the state store and its handlers
  HeldByOtherHost = 0x40000004,

  ReadOnly = 0x20000002,
  LogNotLoaded = 0x20000005,

  // This host holds the printer through another connection. Only devices say so; a client sees HeldByOtherHost.
  HeldByThisHost = 0xFFFFFF00,
};

}  // namespace ulvermon::netio
