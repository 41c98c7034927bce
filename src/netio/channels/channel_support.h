#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "base/bytes.h"
#include "netio/open_param.h"
#include "netio/port_notify.h"
#include "platform/socket.h"

// What the datagram and the stream channel have in common.
namespace ulvermon::netio {

inline bool HasAddress(const _PORT_OPEN_PARAM* param) {
  return param && param->addressInfo && !param->addressInfo->address.empty();
}

// Logs text that is no address.
std::optional<platform::Ipv4Address> ParsePrinterAddress(std::u16string_view text, uint64_t id,
                                                         std::u16string_view where);

// Logs a failure, and answers its code.
platform::SocketError OpenSocket(platform::Socket& socket, platform::SocketType type, uint64_t id,
                                 std::u16string_view where);
platform::SocketError SetSocketOption(platform::Socket& socket, platform::SocketOption option, int32_t value,
                                      uint64_t id, std::u16string_view where);

// Raises PORT_EVENT_SOCKET_ERROR, if there is an owner.
void NotifySocketError(IPortNotify* owner, platform::SocketError code);

// The last error in one direction of a socket, so that an error that repeats is logged and reported once.
class ErrorMemory {
 public:
  // `call` is the name of the system function that moves the bytes in this direction.
  ErrorMemory(std::u16string_view call, std::u16string_view where) : call_(call), where_(where) {}

  // Logs a failed send or receive of `data`, or the failed wait for one, and answers true, unless it is a repeat.
  bool LogIfNew(const platform::SocketResult& failure, uint64_t id, const platform::Socket& socket, ByteView data);
  void Clear() { last_ = 0; }

 private:
  const std::u16string_view call_;
  const std::u16string_view where_;
  platform::SocketError last_ = 0;
};

}  // namespace ulvermon::netio
