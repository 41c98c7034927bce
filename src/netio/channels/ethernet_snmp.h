#pragma once

#include <cstdint>
#include <string_view>

#include "netio/channels/ethernet_udp.h"

namespace ulvermon::netio {

// An SNMPv1 manager that can ask the printer's agent one thing: the first object under an identifier.
class CEthernetSNMP : public CEthernetUDP {
 public:
  static constexpr uint16_t kPort = 161;

  using CEthernetUDP::CEthernetUDP;

  Result Open(const _PORT_OPEN_PARAM* param, uint64_t id);

  // Refused when the agent has no object under `oid`, or answers with an error or with nonsense. A reply that names
  // another request is passed over, and the wait for ours goes on within the same time-out. `foundOid` receives a
  // whole identifier TLV; it and `value` may be null.
  Result SendReceive(uint32_t timeout, std::u16string_view oid, CSharedBuffer* value, CSharedBuffer* foundOid);
};

}  // namespace ulvermon::netio
