#include "platform/socket.h"

// Windows Sockets 2 comes before the other Windows headers.
// clang-format off
#include <winsock2.h>
#include "platform/win32/win32.h"
// clang-format on

#include <algorithm>
#include <atomic>
#include <bit>
#include <climits>
#include <string>

#include "base/scope_exit.h"
#include "platform/clock.h"

// Every socket is non-blocking. An operation is tried, and when it would block, the thread sleeps on the event through
// which the system announces a change in the socket, beside the caller's stop event, and then tries again.
namespace ulvermon::platform {

static_assert(socket_error::kInvalidArgument == WSAEINVAL && socket_error::kWouldBlock == WSAEWOULDBLOCK &&
              socket_error::kNotASocket == WSAENOTSOCK && socket_error::kMessageTooLong == WSAEMSGSIZE &&
              socket_error::kAddressInUse == WSAEADDRINUSE && socket_error::kNetworkDown == WSAENETDOWN &&
              socket_error::kConnectionAborted == WSAECONNABORTED && socket_error::kConnectionReset == WSAECONNRESET &&
              socket_error::kNotConnected == WSAENOTCONN && socket_error::kShutDown == WSAESHUTDOWN &&
              socket_error::kTimedOut == WSAETIMEDOUT && socket_error::kConnectionRefused == WSAECONNREFUSED);
static_assert(socket_option::kKeepAlive == SocketOption{SOL_SOCKET, SO_KEEPALIVE} &&
              socket_option::kSendBuffer == SocketOption{SOL_SOCKET, SO_SNDBUF} &&
              socket_option::kReceiveBuffer == SocketOption{SOL_SOCKET, SO_RCVBUF} &&
              socket_option::kReuseAddress == SocketOption{SOL_SOCKET, SO_REUSEADDR} &&
              socket_option::kNoDelay == SocketOption{IPPROTO_TCP, TCP_NODELAY});

struct Socket::State {
  ~State() {
    if (handle != INVALID_SOCKET) closesocket(handle);
  }

  bool Watch() {
    return WSAEventSelect(handle, changed.native().handle.get(),
                          FD_READ | FD_WRITE | FD_ACCEPT | FD_CONNECT | FD_CLOSE) == 0;
  }

  SOCKET handle = INVALID_SOCKET;
  // A socket has one event for both directions. When a receiver and a sender both sleep, the one that the system
  // wakes passes the news on through the other's own event.
  Event changed{Event::Mode::Automatic};
  Event wakeReceiver{Event::Mode::Automatic};
  Event wakeSender{Event::Mode::Automatic};
  std::atomic<int> sleepers = 0;
};

namespace {

enum class Side { Receiver, Sender };

sockaddr_in ToNative(const Endpoint& endpoint) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(endpoint.port);
  address.sin_addr.s_addr = std::bit_cast<uint32_t>(endpoint.address);
  return address;
}

Endpoint FromNative(const sockaddr_in& address) {
  return {std::bit_cast<Ipv4Address>(address.sin_addr.s_addr), ntohs(address.sin_port)};
}

sockaddr* Generic(sockaddr_in& address) { return reinterpret_cast<sockaddr*>(&address); }
char* Chars(std::span<uint8_t> bytes) { return reinterpret_cast<char*>(bytes.data()); }
const char* Chars(std::span<const uint8_t> bytes) { return reinterpret_cast<const char*>(bytes.data()); }
int Length(std::span<const uint8_t> bytes) { return static_cast<int>(std::min<size_t>(bytes.size(), INT_MAX)); }
SOCKET HandleOf(const std::unique_ptr<Socket::State>& state) { return state ? state->handle : INVALID_SOCKET; }

SocketError ErrorOf(int result) { return result == SOCKET_ERROR ? LastSocketError() : 0; }
SocketResult Failure(SocketError error) { return {SocketStatus::Failed, error}; }

SocketResult Outcome(int count, const sockaddr_in& peer = {}) {
  if (count == SOCKET_ERROR) return Failure(LastSocketError());
  return {.count = static_cast<size_t>(count), .peer = FromNative(peer)};
}

// Done when the operation is worth another try.
SocketResult AwaitChange(Socket::State& state, Side side, uint32_t ms, const Event* stop) {
  Event& own = side == Side::Receiver ? state.wakeReceiver : state.wakeSender;
  Event& other = side == Side::Receiver ? state.wakeSender : state.wakeReceiver;
  const HANDLE events[] = {state.changed.native().handle.get(), own.native().handle.get(),
                           stop ? stop->native().handle.get() : nullptr};
  switch (WaitForMultipleObjects(stop ? 3 : 2, events, FALSE, ms)) {
    case WAIT_OBJECT_0:
      if (state.sleepers > 1) other.Set();
      return {};
    case WAIT_OBJECT_0 + 1:
    case WAIT_TIMEOUT:
      return {};
    case WAIT_OBJECT_0 + 2:
      return {SocketStatus::Stopped};
    default:
      return {SocketStatus::WaitFailed, GetLastError()};
  }
}

template <class Attempt>
SocketResult Perform(Socket::State* state, Side side, uint32_t timeout, const Event* stop, Attempt attempt) {
  if (!state) return Failure(socket_error::kNotASocket);
  // Counted from before the first try, so that no change after that try can pass this thread by.
  ++state->sleepers;
  const ScopeExit awake([state] { --state->sleepers; });
  const Deadline deadline = DeadlineIn(timeout);
  for (;;) {
    const SocketResult result = attempt();
    if (result.error != socket_error::kWouldBlock) return result;
    const uint32_t left = deadline.Remaining(Ticks());
    if (left == 0) return {SocketStatus::TimedOut};
    if (const SocketResult waited = AwaitChange(*state, side, left, stop); !waited.Done()) return waited;
  }
}

SocketResult ConnectOutcome(SOCKET handle) {
  WSANETWORKEVENTS events{};
  if (WSAEnumNetworkEvents(handle, nullptr, &events) == SOCKET_ERROR) return Failure(LastSocketError());
  if (!(events.lNetworkEvents & FD_CONNECT)) return Failure(socket_error::kWouldBlock);
  const int error = events.iErrorCode[FD_CONNECT_BIT];
  return error == 0 ? SocketResult{} : Failure(static_cast<SocketError>(error));
}

}  // namespace

bool StartSockets() {
  WSADATA data;
  return WSAStartup(MAKEWORD(2, 0), &data) == 0;
}

SocketError LastSocketError() { return static_cast<SocketError>(WSAGetLastError()); }

std::optional<Ipv4Address> ParseIpv4Address(std::string_view text) {
  if (text.empty()) return std::nullopt;
  const auto address = inet_addr(std::string(text).c_str());
  if (address == INADDR_NONE) return std::nullopt;
  return std::bit_cast<Ipv4Address>(address);
}

std::optional<std::vector<Ipv4Address>> HostAddresses() {
  char name[80];
  if (gethostname(name, sizeof(name)) == SOCKET_ERROR) return std::nullopt;
  const hostent* host = gethostbyname(name);
  if (!host || host->h_addrtype != AF_INET) return std::nullopt;
  std::vector<Ipv4Address> addresses;
  for (char** entry = host->h_addr_list; *entry; ++entry) {
    Ipv4Address& address = addresses.emplace_back();
    std::copy_n(*entry, address.size(), address.begin());
  }
  return addresses;
}

Socket::Socket() = default;
Socket::Socket(Socket&&) noexcept = default;
Socket& Socket::operator=(Socket&&) noexcept = default;
Socket::~Socket() = default;

SocketError Socket::Open(SocketType type) {
  Close();
  auto state = std::make_unique<State>();
  // Not inheritable: a child of the spooler that kept the stream open would keep the printer held.
  state->handle = WSASocketW(AF_INET, type == SocketType::Stream ? SOCK_STREAM : SOCK_DGRAM, 0, nullptr, 0,
                             WSA_FLAG_OVERLAPPED | WSA_FLAG_NO_HANDLE_INHERIT);
  if (state->handle == INVALID_SOCKET || !state->Watch()) return LastSocketError();
  state_ = std::move(state);
  return 0;
}

void Socket::Close() { state_.reset(); }

uint64_t Socket::Id() const { return HandleOf(state_); }

SocketError Socket::SetOption(SocketOption option, int32_t value) {
  return ErrorOf(setsockopt(HandleOf(state_), static_cast<int>(option.level), static_cast<int>(option.name),
                            reinterpret_cast<const char*>(&value), sizeof(value)));
}

SocketError Socket::Bind(const Endpoint& local) {
  sockaddr_in address = ToNative(local);
  return ErrorOf(bind(HandleOf(state_), Generic(address), sizeof(address)));
}

std::optional<Endpoint> Socket::LocalEndpoint() const {
  sockaddr_in address{};
  int size = sizeof(address);
  if (getsockname(HandleOf(state_), Generic(address), &size) == SOCKET_ERROR) return std::nullopt;
  return FromNative(address);
}

SocketResult Socket::SendTo(std::span<const uint8_t> datagram, const Endpoint& peer, uint32_t timeout) {
  sockaddr_in address = ToNative(peer);
  return Perform(state_.get(), Side::Sender, timeout, nullptr, [&] {
    return Outcome(sendto(state_->handle, Chars(datagram), Length(datagram), 0, Generic(address), sizeof(address)));
  });
}

SocketResult Socket::ReceiveFrom(std::span<uint8_t> buffer, uint32_t timeout, const Event* stop) {
  return Perform(state_.get(), Side::Receiver, timeout, stop, [&] {
    sockaddr_in address{};
    int size = sizeof(address);
    const int count = recvfrom(state_->handle, Chars(buffer), Length(buffer), 0, Generic(address), &size);
    return Outcome(count, address);
  });
}

SocketError Socket::Listen() { return ErrorOf(listen(HandleOf(state_), SOMAXCONN)); }

SocketResult Socket::Accept(Socket& connection, uint32_t timeout, const Event* stop) {
  return Perform(state_.get(), Side::Receiver, timeout, stop, [&] {
    auto accepted = std::make_unique<State>();
    sockaddr_in address{};
    int size = sizeof(address);
    accepted->handle = accept(state_->handle, Generic(address), &size);
    if (accepted->handle == INVALID_SOCKET || !accepted->Watch()) return Failure(LastSocketError());
    connection.state_ = std::move(accepted);
    return Outcome(0, address);
  });
}

SocketResult Socket::Connect(const Endpoint& peer, const Event* stop) {
  sockaddr_in address = ToNative(peer);
  const SocketResult begun = Outcome(connect(HandleOf(state_), Generic(address), sizeof(address)));
  if (begun.error != socket_error::kWouldBlock) return begun;
  return Perform(state_.get(), Side::Sender, kInfinite, stop, [&] { return ConnectOutcome(state_->handle); });
}

SocketResult Socket::Send(std::span<const uint8_t> data, uint32_t timeout, const Event* stop) {
  return Perform(state_.get(), Side::Sender, timeout, stop,
                 [&] { return Outcome(send(state_->handle, Chars(data), Length(data), 0)); });
}

SocketResult Socket::Receive(std::span<uint8_t> buffer, uint32_t timeout, const Event* stop) {
  return Perform(state_.get(), Side::Receiver, timeout, stop,
                 [&] { return Outcome(recv(state_->handle, Chars(buffer), Length(buffer), 0)); });
}

SocketResult Socket::AwaitInput(uint32_t timeout, const Event* stop) {
  char first;
  return Perform(state_.get(), Side::Receiver, timeout, stop,
                 [&] { return Outcome(recv(state_->handle, &first, 1, MSG_PEEK)); });
}

void Socket::Shutdown() { shutdown(HandleOf(state_), SD_BOTH); }

void Socket::Abort() {
  const linger atOnce{.l_onoff = 1, .l_linger = 0};
  setsockopt(HandleOf(state_), SOL_SOCKET, SO_LINGER, reinterpret_cast<const char*>(&atOnce), sizeof(atOnce));
  Close();
}

}  // namespace ulvermon::platform
