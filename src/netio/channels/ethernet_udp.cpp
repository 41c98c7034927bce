#include "netio/channels/ethernet_udp.h"

#include <algorithm>
#include <utility>

#include "netio/log_wrapper.h"
#include "platform/clock.h"

namespace ulvermon::netio {
namespace {

using platform::Locked;
using platform::SocketResult;
using platform::SocketStatus;

constexpr size_t kReceiveBufferSize = 65537;  // more than any datagram; one that fills it is refused
constexpr int32_t kProtocolPacketSize = 512;

// A cancel spares this much of a reply wait, so that a port being closed does not take a healthy printer for dead.
constexpr uint32_t kCancelGrace = 100;

}  // namespace

Result CEthernetUDP::Open(const _PORT_OPEN_PARAM* param, uint64_t id, uint16_t port) {
  constexpr std::u16string_view kWhere = u"CEthernetUDP::Open";
  cancelled_.Reset();
  const Locked locked(channelLock_);
  if (!HasAddress(param) || socket_.IsOpen()) return Result::Failure;
  param_ = DuplicateOpenParam(param);
  if (!param_) return Result::Failure;
  id_ = id;

  const auto address = ParsePrinterAddress(Settings()->address, id_, kWhere);
  if (!address) return Result::InvalidArgument;
  printer_ = {*address, port};
  if (OpenSocket(socket_, platform::SocketType::Datagram, id_, kWhere) != 0) return Result::Failure;
  port_ = port;
  return Result::Success;
}

Result CEthernetUDP::OpenForProtocol(const _PORT_OPEN_PARAM* param, uint64_t id, uint16_t port,
                                     std::u16string_view where) {
  const Locked locked(channelLock_);
  if (const Result opened = Open(param, id, port); opened != Result::Success) return opened;
  for (const auto option : {platform::socket_option::kSendBuffer, platform::socket_option::kReceiveBuffer}) {
    if (SetSocketOption(socket_, option, kProtocolPacketSize, id_, where) != 0) {
      Close();
      return Result::Failure;
    }
  }
  return Result::Success;
}

Result CEthernetUDP::Close() {
  const Locked locked(channelLock_);
  socket_.Close();
  FreeOpenParam(param_);
  port_ = 0;
  return Result::Success;
}

Result CEthernetUDP::Reopen() {
  const Locked locked(channelLock_);
  const std::optional<_PORT_OPEN_PARAM> param = param_;
  const uint16_t port = port_;
  Close();
  Open(param ? &*param : nullptr, id_, port);  // a failure leaves the channel closed, as later calls will say
  return Result::Success;
}

Result CEthernetUDP::Cancel() {
  cancelled_.Set();
  return Result::Success;
}

Result CEthernetUDP::SendReceive(uint32_t timeout, ByteView data, CSharedBuffer* reply) {
  if (!data.data()) return Result::Success;
  const Locked locked(channelLock_);
  if (!socket_.IsOpen()) return Result::Failure;
  timeout = ResolveTimeout(timeout);
  const Deadline deadline = platform::DeadlineIn(timeout);
  const Result sent = SendPacket(timeout, data);
  if (sent != Result::Success || !reply) return sent;
  return ReceivePacket(deadline.Remaining(platform::Ticks()), reply);
}

Result CEthernetUDP::SendPacket(uint32_t timeout, ByteView data) {
  const Locked locked(channelLock_);
  if (!data.data() || !socket_.IsOpen()) return Result::Failure;
  const SocketResult sent = socket_.SendTo(data, printer_, ResolveTimeout(timeout));
  if (sent.error != 0) return Fail(sendErrors_, sent, data);
  sendErrors_.Clear();
  return sent.Done() ? Result::Success : Result::Timeout;
}

Result CEthernetUDP::ReceivePacket(uint32_t timeout, CSharedBuffer* out) {
  const Locked locked(channelLock_);
  if (!out || !socket_.IsOpen()) return Result::Failure;
  timeout = ResolveTimeout(timeout);
  if (timeout == 0) return Result::Timeout;  // a wait that has no time left has timed out, cancelled or not
  receiveBuffer_.resize(kReceiveBufferSize);
  const Deadline deadline = platform::DeadlineIn(timeout);
  const Deadline grace = platform::DeadlineIn(kCancelGrace);

  for (uint32_t now = platform::Ticks(); !deadline.Reached(now); now = platform::Ticks()) {
    const uint32_t left = deadline.Remaining(now);
    const SocketResult got = grace.Reached(now)
                                 ? socket_.ReceiveFrom(receiveBuffer_, left, &cancelled_)
                                 : socket_.ReceiveFrom(receiveBuffer_, std::min(left, grace.Remaining(now)));
    if (got.status == SocketStatus::Stopped) return Result::Cancelled;
    if (got.error != 0) return Fail(receiveErrors_, got, receiveBuffer_);
    if (!got.Done() || got.peer.address != printer_.address) continue;
    if (got.count == receiveBuffer_.size()) return Result::Failure;
    *out = CSharedBuffer::Create(Slice(receiveBuffer_, 0, got.count));
    return Result::Success;
  }
  return cancelled_.IsSet() ? Result::Cancelled : Result::Timeout;
}

void CEthernetUDP::NotifyError(platform::SocketError code) const { NotifySocketError(owner_, code); }

Result CEthernetUDP::Fail(ErrorMemory& errors, const SocketResult& failure, ByteView data) {
  if (errors.LogIfNew(failure, id_, socket_, data)) NotifyError(failure.error);
  if (failure.status == SocketStatus::WaitFailed) return Result::Failure;
  Reopen();
  return Result::NotAvailable;
}

uint32_t CEthernetUDP::ResolveTimeout(uint32_t timeout) const {
  return timeout == kDefaultTimeout ? Settings()->monitorTimeout : timeout;
}

Result CEthernetUDP::NoteOutcome(Result result, std::u16string_view where) {
  const bool timedOut = result == Result::Timeout;
  if (timedOut && !timeoutLogged_) NetLog().ErrorLog(id_, where, u"Timeout");
  timeoutLogged_ = timedOut;
  return result;
}

}  // namespace ulvermon::netio
