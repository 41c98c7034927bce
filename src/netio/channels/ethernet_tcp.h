#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <optional>

#include "base/bytes.h"
#include "netio/channels/channel_support.h"
#include "netio/open_param.h"
#include "netio/port_notify.h"
#include "netio/result.h"
#include "netio/shared_buffer.h"
#include "netio/worker_thread.h"
#include "platform/event.h"
#include "platform/lock.h"
#include "platform/socket.h"

namespace ulvermon::netio {

// The stream that carries print data to the printer; to hold it is to hold the printer. A thread of its own collects
// what the printer sends back. Any thread may call anything.
//
// Lock order: threadLock_, socketLock_, queueLock_. The receive thread takes only the last; it uses the socket and the
// id without a lock, because whoever replaces the socket holds threadLock_ and has joined the thread first.
class CEthernetTCP {
 public:
  static constexpr uint16_t kPort = 9100;
  static constexpr uint32_t kBlockSize = 4096;  // the most that one send or one received block holds
  // Received and not yet taken, beyond which the receiver stops reading, so that the stream holds the printer back.
  static constexpr size_t kMaxQueuedBytes = size_t{1} << 20;

  explicit CEthernetTCP(IPortNotify* owner) : owner_(owner) {}
  ~CEthernetTCP() { Close(); }

  // Only checks and keeps the address.
  Result Open(const _PORT_OPEN_PARAM* param, uint64_t id, uint16_t port);
  Result Close();

  // Replaces any earlier stream, and discards what the printer has waiting for that one.
  Result Connect();
  // Blocks already received stay readable.
  Result Disconnect();
  // Turns false by itself when the receive thread sees the stream end. It takes no lock, so a send that waits
  // for room does not hold up the delivery of the status that says why.
  bool IsConnected() const { return connected_; }
  // Gives the stream up, but leaves its socket to the next Connect or Disconnect.
  void StopConnection();

  Result StartReceive();
  Result StopReceive();
  // Takes the oldest received block. While kMaxQueuedBytes wait to be taken, nothing more is read.
  bool ReadReceived(CSharedBuffer* out);

  // One send of at most kBlockSize bytes. Without a stream it succeeds and sends nothing.
  Result Send(uint32_t timeout, ByteView data, uint32_t* sent);

  void NotifyError(platform::SocketError code) const;

 private:
  Result OpenStream();
  void DiscardStaleInput();
  void CloseSocket();
  void JoinReceiver();
  void ReceiveThread();
  bool AwaitRoom() const;
  bool ReceiveOnce(MutableByteView buffer);
  void Enqueue(ByteView block);

  IPortNotify* const owner_;
  std::atomic<bool> connected_ = false;

  platform::Lock socketLock_;
  std::optional<_PORT_OPEN_PARAM> param_;
  uint64_t id_ = 0;
  platform::Endpoint printer_;
  platform::Socket socket_;
  uint32_t lastSentCount_ = 0;
  ErrorMemory sendErrors_{u"send", u"CEthernetTCP::Send"};

  platform::Lock queueLock_;
  std::deque<CSharedBuffer> received_;  // oldest first
  size_t queuedBytes_ = 0;
  platform::Event room_{platform::Event::Mode::Manual, true};  // set while queuedBytes_ is below the limit

  ErrorMemory receiveErrors_{u"recv", u"CEthernetTCP::ReceiveThread"};  // the receive thread's own

  platform::Lock threadLock_;  // held to start and to join the receive thread, and to replace the socket
  CWorkerThread receiver_;
};

}  // namespace ulvermon::netio
