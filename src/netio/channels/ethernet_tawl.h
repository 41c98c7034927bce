#pragma once

#include <cstdint>
#include <optional>

#include "base/bytes.h"
#include "netio/channels/ethernet_udp.h"

namespace ulvermon::netio {

inline constexpr uint8_t kTawlQuery = 'Q';
inline constexpr uint8_t kTawlControl = 'C';

// The fields of a packet. On the wire, big-endian: "VORAN", command, parameter, result, data length (u16), data.
struct TawlPacket {
  uint8_t command = 0;  // a reply carries the request's letter in lower case
  uint32_t parameter = 0;
  uint16_t result = 0;
  ByteView data;
};

// The client side of TAWL, the printer's control protocol: one datagram asks and one answers.
class CEthernetTawl : public CEthernetUDP {
 public:
  static constexpr uint16_t kPort = 3289;

  using CEthernetUDP::CEthernetUDP;

  Result Open(const _PORT_OPEN_PARAM* param, uint64_t id);

  // Waits for the reply that names the same command and parameter and skips all others; replies carry no sequence
  // number, so a late one counts. An error in the reply is Refused, with the data delivered all the same. Without a
  // `reply` the request is only sent.
  Result SendReceive(uint32_t timeout, uint32_t parameter, uint8_t command, ByteView data, CSharedBuffer* reply);

  // Data beyond 498 bytes is cut off. Empty when memory runs out.
  static CSharedBuffer BuildPacket(const TawlPacket& packet);

  // Checks a datagram and logs what is wrong with it, along with `expectedParameter`. The data points into `datagram`.
  std::optional<TawlPacket> TawlExtract(uint32_t expectedParameter, ByteView datagram) const;

 private:
  std::optional<TawlPacket> MatchReply(const TawlPacket& request, ByteView datagram) const;
  Result CheckResult(const TawlPacket& request, const TawlPacket& reply) const;
};

}  // namespace ulvermon::netio
