#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "base/bytes.h"
#include "netio/channels/ethernet_snmp.h"
#include "netio/channels/ethernet_tawl.h"
#include "netio/channels/ethernet_tcp.h"
#include "netio/open_param.h"
#include "netio/port_notify.h"
#include "netio/result.h"
#include "netio/shared_buffer.h"
#include "platform/lock.h"

namespace ulvermon::netio {

// The three channels through which one port reaches one printer: SNMP, TAWL and the data stream.
//
// The owner calls Open and Close while nothing else but Cancel runs. In between, any thread may call anything: each
// channel serialises its own use. A set that is not open answers Failure, or false.
class CEthernetConnection {
 public:
  // `owner` hears of socket errors; it may be null and must outlive the set.
  explicit CEthernetConnection(IPortNotify* owner);

  // Opens all three channels or none. The stream is only addressed; Connect makes it.
  Result Open(const _PORT_OPEN_PARAM* param, uint64_t id);
  Result Close();

  // The data stream; see CEthernetTCP.
  Result Connect();
  Result Disconnect();
  Result StartReceive();
  Result StopReceive();
  Result Send(uint32_t timeout, ByteView data, uint32_t* sent);
  bool IsConnected();
  void StopConnection();
  bool ReadReceived(CSharedBuffer* out);

  // One request and its reply; kDefaultTimeout stands for the port's monitor time-out. Without a `reply`, a TAWL
  // request or a raw datagram is only sent.
  Result TawlSendReceive(uint32_t timeout, uint32_t parameter, uint8_t command, ByteView data, CSharedBuffer* reply);
  Result SnmpSendReceive(uint32_t timeout, std::u16string_view oid, CSharedBuffer* value,
                         CSharedBuffer* foundOid = nullptr);
  Result UdpSendReceive(uint16_t port, uint32_t timeout, ByteView data, CSharedBuffer* reply);

  // Cuts short the SNMP and TAWL reply waits, now and until the next Open. Takes no lock.
  Result Cancel();

 private:
  IPortNotify* const owner_;
  CEthernetSNMP snmp_;
  CEthernetTawl tawl_;
  CEthernetTCP tcp_;
  std::optional<_PORT_OPEN_PARAM> param_;  // present exactly while the set is open
  uint64_t id_ = 0;
  platform::Lock connectionLock_;  // one exchange at a time on a temporary channel
};

}  // namespace ulvermon::netio
