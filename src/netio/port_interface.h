#pragma once

#include <cstdint>

#include "base/bytes.h"
#include "netio/open_param.h"
#include "netio/port_state.h"
#include "netio/result.h"

namespace ulvermon::netio {

// As the time-out of Send: no limit.
inline constexpr uint32_t kNoSendLimit = 0xFFFFFFFE;

// The one selector of ExtendFunction, and the one of GetCapability.
inline constexpr uint32_t kExtendRawDatagram = 1;
inline constexpr uint32_t kCapabilityBits = 0;

// What a client may ask of a port, from any thread. `kind` is the client's own category, as a rule kKindClient.
class CPortInterface {
 public:
  virtual ~CPortInterface() = default;

  // Sends the first status event before it returns. `id` marks the port's log lines.
  virtual Result Open(const _PORT_OPEN_PARAM* param, uint64_t id) = 0;
  // Cancels a running send, releases the printer and stops the events.
  virtual Result Close() = 0;

  // Takes the printer for this port. Succeeds as well while the printer does not answer: the port takes it later.
  virtual Result Lock() = 0;
  virtual Result Unlock() = 0;

  // Writes `data` and waits until it is printed. `timeout` limits each stretch without progress; it may also be
  // kDefaultTimeout or kNoSendLimit.
  virtual Result Send(uint32_t kind, uint32_t timeout, ByteView data, uint32_t* written) = 0;
  // Ends the Send that another thread is in.
  virtual Result CancelOperation() = 0;

  virtual Result ResetDevice() = 0;

  // For kExtendRawDatagram, `command` is a UDP port (16 bits), a time-out (32 bits), both little-endian, and then the
  // datagram. An answer is awaited when `reply` or `replyLength` is given.
  virtual Result ExtendFunction(uint32_t kind, uint32_t selector, ByteView command, MutableByteView reply,
                                uint32_t* replyLength) = 0;

  // The PORT_STATE values. Only the port that holds the printer may set one.
  virtual Result GetProperty(uint32_t kind, uint32_t key, uint64_t* value) = 0;
  virtual Result SetProperty(uint32_t kind, uint32_t key, uint64_t value) = 0;

  virtual Result GetCapability(uint32_t kind, uint32_t selector, uint64_t* bits) = 0;
  virtual Result Unsupported() = 0;
};

}  // namespace ulvermon::netio
