#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "platform/event.h"

namespace ulvermon::platform {

// An IPv4 address, first octet first.
using Ipv4Address = std::array<uint8_t, 4>;

struct Endpoint {
  Ipv4Address address{};
  uint16_t port = 0;

  friend auto operator<=>(const Endpoint&, const Endpoint&) = default;
};

// A Windows Sockets error code; 0 is success.
using SocketError = uint32_t;

namespace socket_error {
inline constexpr SocketError kInvalidArgument = 10022;
inline constexpr SocketError kWouldBlock = 10035;
inline constexpr SocketError kNotASocket = 10038;
inline constexpr SocketError kMessageTooLong = 10040;
inline constexpr SocketError kAddressInUse = 10048;
inline constexpr SocketError kNetworkDown = 10050;
inline constexpr SocketError kConnectionAborted = 10053;
inline constexpr SocketError kConnectionReset = 10054;
inline constexpr SocketError kNotConnected = 10057;
inline constexpr SocketError kShutDown = 10058;
inline constexpr SocketError kTimedOut = 10060;
inline constexpr SocketError kConnectionRefused = 10061;
}  // namespace socket_error

struct SocketOption {
  uint32_t level;
  uint32_t name;

  friend auto operator<=>(const SocketOption&, const SocketOption&) = default;
};

namespace socket_option {
inline constexpr SocketOption kReuseAddress{0xFFFF, 0x0004};
inline constexpr SocketOption kKeepAlive{0xFFFF, 0x0008};
inline constexpr SocketOption kSendBuffer{0xFFFF, 0x1001};
inline constexpr SocketOption kReceiveBuffer{0xFFFF, 0x1002};
inline constexpr SocketOption kNoDelay{6, 0x0001};
}  // namespace socket_option

enum class SocketType { Datagram, Stream };

enum class SocketStatus {
  Done,
  TimedOut,
  Stopped,     // the stop event was signalled while the operation had to wait
  WaitFailed,  // the wait for the socket failed; the operation itself may be tried again
  Failed,      // the operation failed
};

// How an operation that may have to wait came out.
struct SocketResult {
  SocketStatus status = SocketStatus::Done;
  SocketError error = 0;  // for WaitFailed and Failed
  size_t count = 0;       // bytes moved
  Endpoint peer{};        // who sent the datagram, or whose connection was accepted

  bool Done() const { return status == SocketStatus::Done; }
};

// Starts Windows Sockets 2.0 for the process. It is never stopped again.
bool StartSockets();

// The error of this thread's last failed socket call.
SocketError LastSocketError();

// The address in dotted text. 255.255.255.255 is refused like text that is no address.
std::optional<Ipv4Address> ParseIpv4Address(std::string_view text);

// The addresses that the host's own name resolves to, in the system's order.
std::optional<std::vector<Ipv4Address>> HostAddresses();

// An owned IPv4 socket.
//
// An operation that takes a time-out (milliseconds; 0xFFFFFFFF for none) does its work at once when it can and waits
// only when it cannot. Signalling `stop`, a manual-reset event, ends that wait at once.
//
// One thread may receive or accept while another sends. Open and Close need the socket to themselves.
class Socket {
 public:
  Socket();
  Socket(Socket&&) noexcept;
  Socket& operator=(Socket&&) noexcept;
  ~Socket();

  // Closes what was open before.
  SocketError Open(SocketType type);
  void Close();
  bool IsOpen() const { return state_ != nullptr; }

  // The system's number for the socket, for log lines. All ones while closed.
  uint64_t Id() const;

  SocketError SetOption(SocketOption option, int32_t value);

  // Port 0 lets the system choose; LocalEndpoint tells its choice.
  SocketError Bind(const Endpoint& local);
  std::optional<Endpoint> LocalEndpoint() const;

  SocketResult SendTo(std::span<const uint8_t> datagram, const Endpoint& peer, uint32_t timeout);
  // A datagram longer than the buffer is consumed and fails with kMessageTooLong.
  SocketResult ReceiveFrom(std::span<uint8_t> buffer, uint32_t timeout, const Event* stop = nullptr);

  SocketError Listen();
  SocketResult Accept(Socket& connection, uint32_t timeout, const Event* stop = nullptr);
  // Waits as long as the system keeps trying, and then fails with kTimedOut.
  SocketResult Connect(const Endpoint& peer, const Event* stop = nullptr);

  // Hands over as much of the data as the socket takes in one piece.
  SocketResult Send(std::span<const uint8_t> data, uint32_t timeout, const Event* stop = nullptr);
  // Done with a count of 0 means that the peer has ended the stream.
  SocketResult Receive(std::span<uint8_t> buffer, uint32_t timeout, const Event* stop = nullptr);
  // Waits as Receive does, but takes nothing. Another thread may meanwhile call Receive with a time-out of 0.
  SocketResult AwaitInput(uint32_t timeout, const Event* stop = nullptr);

  // Ends the stream in both directions. What was sent before still reaches the peer.
  void Shutdown();
  // Closes the socket and resets the stream.
  void Abort();

  struct State;

 private:
  std::unique_ptr<State> state_;
};

}  // namespace ulvermon::platform
