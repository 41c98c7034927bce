#include "netio/channels/ethernet_tcp.h"

#include <array>
#include <utility>

#include "base/scope_exit.h"
#include "netio/log_wrapper.h"

namespace ulvermon::netio {
namespace {

using platform::Locked;
using platform::SocketResult;
using platform::SocketStatus;

constexpr struct {
  platform::SocketOption option;
  int32_t value;
} kStreamOptions[] = {
    {platform::socket_option::kSendBuffer, CEthernetTCP::kBlockSize},
    {platform::socket_option::kReceiveBuffer, 0},
    {platform::socket_option::kNoDelay, 1},
    {platform::socket_option::kKeepAlive, 0},
};

constexpr int kMaxStaleBlocks = 10;
constexpr uint32_t kQuietTime = 1000;  // without an error, after which the last one counts as over
constexpr uint32_t kPauseAfterFailedWait = 100;

}  // namespace

Result CEthernetTCP::Open(const _PORT_OPEN_PARAM* param, uint64_t id, uint16_t port) {
  const Locked locked(socketLock_);
  if (!HasAddress(param)) return Result::Failure;
  if (socket_.IsOpen()) return Result::Refused;
  param_ = DuplicateOpenParam(param);
  if (!param_) return Result::Failure;
  id_ = id;

  const auto address = ParsePrinterAddress(param_->addressInfo->address, id_, u"CEthernetTCP::Open");
  // Never the address of an earlier Open: a Connect after this failure must not reach that printer.
  printer_ = address ? platform::Endpoint{*address, port} : platform::Endpoint{};
  return address ? Result::Success : Result::InvalidArgument;
}

Result CEthernetTCP::Close() {
  const Locked thread(threadLock_);
  Disconnect();
  const Locked locked(socketLock_);
  FreeOpenParam(param_);
  return Result::Success;
}

Result CEthernetTCP::Connect() {
  const Locked thread(threadLock_);
  Disconnect();
  const Locked locked(socketLock_);
  if (!param_) return Result::Failure;
  if (const Result opened = OpenStream(); opened != Result::Success) {
    CloseSocket();
    return opened;
  }
  DiscardStaleInput();
  connected_ = true;
  return Result::Success;
}

Result CEthernetTCP::OpenStream() {
  constexpr std::u16string_view kWhere = u"CEthernetTCP::Connect";
  platform::SocketError error = OpenSocket(socket_, platform::SocketType::Stream, id_, kWhere);
  for (const auto& [option, value] : kStreamOptions) {
    if (error == 0) error = SetSocketOption(socket_, option, value, id_, kWhere);
  }
  if (error != 0) {
    NotifyError(error);
    return Result::Failure;
  }

  const SocketResult connected = socket_.Connect(printer_);
  if (connected.Done()) return Result::Success;
  NetLog().APILog(id_, u"connect", kCallFailed, connected.error, kWhere, {LogItem::Id(socket_.Id())});
  NotifyError(connected.error);
  return Result::NotAvailable;
}

void CEthernetTCP::DiscardStaleInput() {
  std::array<uint8_t, kBlockSize> buffer;
  for (int block = 0; block < kMaxStaleBlocks; ++block) {
    if (socket_.Receive(buffer, 0).count == 0) return;
  }
}

Result CEthernetTCP::Disconnect() {
  const Locked thread(threadLock_);
  JoinReceiver();
  const Locked locked(socketLock_);
  CloseSocket();
  return Result::Success;
}

void CEthernetTCP::CloseSocket() {
  connected_ = false;
  if (!socket_.IsOpen()) return;
  socket_.Shutdown();
  socket_.Close();
}

void CEthernetTCP::StopConnection() {
  const Locked thread(threadLock_);
  JoinReceiver();
  const Locked locked(socketLock_);
  connected_ = false;
}

Result CEthernetTCP::Send(uint32_t timeout, ByteView data, uint32_t* sent) {
  if (!data.data() || !sent) return Result::Failure;
  const Locked locked(socketLock_);
  *sent = 0;
  if (!connected_) return Result::Success;

  const ByteView block = Slice(data, 0, kBlockSize);
  const SocketResult result = socket_.Send(block, timeout);
  if (result.error != 0 && result.error != platform::socket_error::kWouldBlock) {
    if (sendErrors_.LogIfNew(result, id_, socket_, block)) NotifyError(result.error);
    return result.status == SocketStatus::WaitFailed ? Result::Failure : Result::NotAvailable;
  }
  sendErrors_.Clear();
  if (result.status == SocketStatus::TimedOut) return Result::Timeout;

  *sent = static_cast<uint32_t>(result.count);
  if (*sent != 0 || lastSentCount_ != 0) NetLog().WriteLog(id_, *sent, data);
  lastSentCount_ = *sent;
  return Result::Success;
}

Result CEthernetTCP::StartReceive() {
  const Locked thread(threadLock_);
  if (!connected_) return Result::Failure;
  if (receiver_.IsRunning()) return Result::Success;
  if (receiver_.Start("TCP receiver", [this] { ReceiveThread(); })) return Result::Success;
  NetLog().APILog(id_, u"beginthreadex", kCallFailed, receiver_.StartError(), u"CEthernetTCP::StartReceive");
  return Result::Failure;
}

Result CEthernetTCP::StopReceive() {
  if (!connected_) return Result::Failure;
  const Locked thread(threadLock_);
  JoinReceiver();
  return Result::Success;
}

// Due even when the stream has dropped: the thread that saw it drop may not have finished with the socket.
void CEthernetTCP::JoinReceiver() {
  receiver_.Set(true);
  receiver_.Wait(kInfinite);
}

void CEthernetTCP::ReceiveThread() {
  constexpr std::u16string_view kName = u"CEthernetTCP::ReceiveThread";
  NetLog().ThreadLog(id_, kName, false);
  const ScopeExit logEnd([&] { NetLog().ThreadLog(id_, kName, true); });
  std::array<uint8_t, kBlockSize> buffer;
  while (connected_ && AwaitRoom()) {
    if (!ReceiveOnce(buffer)) connected_ = false;
  }
}

// False when the thread is to stop. Until the queue has room the stream goes unread, and fills up to the printer.
bool CEthernetTCP::AwaitRoom() const { return platform::WaitAny({&receiver_.StopSignal(), &room_}) == 1; }

// False when the stream is over.
bool CEthernetTCP::ReceiveOnce(MutableByteView buffer) {
  const platform::Event& stop = receiver_.StopSignal();
  const SocketResult got = socket_.Receive(buffer, kQuietTime, &stop);
  if (got.error != 0) {
    if (receiveErrors_.LogIfNew(got, id_, socket_, buffer)) NotifyError(got.error);
    if (got.status != SocketStatus::WaitFailed) return false;
    stop.Wait(kPauseAfterFailedWait);
    return true;
  }
  if (got.Done() && got.count == 0) return false;
  receiveErrors_.Clear();
  if (got.Done()) Enqueue(buffer.first(got.count));
  return true;
}

void CEthernetTCP::Enqueue(ByteView block) {
  {
    const Locked queue(queueLock_);
    received_.push_back(CSharedBuffer::Create(block));
    queuedBytes_ += received_.back().size();
    if (queuedBytes_ >= kMaxQueuedBytes) room_.Reset();
    NetLog().ReadLog(id_, block);
  }
  if (owner_) owner_->OnDataQueued();
}

bool CEthernetTCP::ReadReceived(CSharedBuffer* out) {
  const Locked queue(queueLock_);
  if (!out || received_.empty()) return false;
  *out = std::move(received_.front());
  received_.pop_front();
  queuedBytes_ -= out->size();
  if (queuedBytes_ < kMaxQueuedBytes) room_.Set();
  return true;
}

void CEthernetTCP::NotifyError(platform::SocketError code) const { NotifySocketError(owner_, code); }

}  // namespace ulvermon::netio
