#pragma once

#include <atomic>
#include <cstdint>
#include <optional>
#include <string_view>

#include "base/bytes.h"
#include "netio/channels/channel_support.h"
#include "netio/open_param.h"
#include "netio/port_notify.h"
#include "netio/result.h"
#include "netio/shared_buffer.h"
#include "platform/event.h"
#include "platform/lock.h"
#include "platform/socket.h"

namespace ulvermon::netio {

// A datagram socket that talks to one port of one printer, one exchange at a time. A socket error is logged and
// reported to the owner only when it differs from the last one, and a failed send or receive gets a fresh socket.
//
// The channel lock guards everything but the cancel signal and the port, and is held through a whole exchange. As a
// time-out, kDefaultTimeout stands for the monitor time-out.
class CEthernetUDP {
 public:
  explicit CEthernetUDP(IPortNotify* owner) : owner_(owner) {}

  Result Open(const _PORT_OPEN_PARAM* param, uint64_t id, uint16_t port);
  Result Close();
  Result Reopen();

  // 0 while closed.
  uint32_t GetPort() const { return port_; }

  // From now until the next Open, a printer has no more than 100 ms for a reply. May be called from any thread.
  Result Cancel();

  // Without a `reply` nothing is received.
  Result SendReceive(uint32_t timeout, ByteView data, CSharedBuffer* reply);
  Result SendPacket(uint32_t timeout, ByteView data);
  // The next datagram from the printer's address; those of other hosts are dropped.
  Result ReceivePacket(uint32_t timeout, CSharedBuffer* out);

  void NotifyError(platform::SocketError code) const;

 protected:
  // For the protocols on top. All but the first two need the channel lock.
  platform::Lock& ChannelLock() { return channelLock_; }
  // Open, with socket buffers of one protocol packet.
  Result OpenForProtocol(const _PORT_OPEN_PARAM* param, uint64_t id, uint16_t port, std::u16string_view where);
  uint64_t Id() const { return id_; }
  // Null while closed.
  const _PORT_ADDRESS_INFO* Settings() const { return param_ ? &*param_->addressInfo : nullptr; }
  uint32_t ResolveTimeout(uint32_t timeout) const;
  // Passes on how an exchange ended, and logs the first of a run of time-outs.
  Result NoteOutcome(Result result, std::u16string_view where);

 private:
  Result Fail(ErrorMemory& errors, const platform::SocketResult& failure, ByteView data);

  IPortNotify* const owner_;
  platform::Event cancelled_;
  std::atomic<uint16_t> port_ = 0;

  platform::Lock channelLock_;
  std::optional<_PORT_OPEN_PARAM> param_;  // always with address info
  uint64_t id_ = 0;
  platform::Socket socket_;
  platform::Endpoint printer_;
  Bytes receiveBuffer_;
  ErrorMemory sendErrors_{u"send", u"CEthernetUDP::SendPacket"};
  ErrorMemory receiveErrors_{u"recv", u"CEthernetUDP::ReceivePacket"};  // never cleared
  bool timeoutLogged_ = false;
};

}  // namespace ulvermon::netio
