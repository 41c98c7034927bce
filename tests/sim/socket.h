#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <vector>

#include "base/bytes.h"
#include "platform/socket.h"

namespace ulvermon::sim {

// A socket that binds no address of its own speaks from this one. Any other address belongs to whoever binds it.
inline constexpr platform::Ipv4Address kHostAddress{192, 0, 2, 1};

// How long a connect to a silent address goes on.
inline constexpr uint32_t kConnectTimeout = 21'000;

struct Datagram {
  platform::Endpoint from;
  platform::Endpoint to;
  Bytes bytes;
  uint32_t delay = 0;
  uint32_t copies = 1;  // 0 loses it
};

// Send and Receive are those of a stream. Wait stands for every wait, and fails only a call that has to wait.
enum class SocketCall { Open, SetOption, Connect, SendTo, ReceiveFrom, Send, Receive, Wait };

struct SocketFault {
  platform::SocketError error = platform::socket_error::kNetworkDown;
  uint32_t times = 1;
  uint32_t after = 0;  // calls that go through first
};

// The network and its switches. Reach it through State<Network>().
struct Network {
  // Nothing: the host's name does not resolve.
  std::optional<std::vector<platform::Ipv4Address>> hostAddresses{{{127, 0, 0, 1}, kHostAddress}};
  bool refuseStart = false;

  // What happens to datagrams by chance, from the world's seed.
  uint32_t lossPercent = 0;
  uint32_t duplicatePercent = 0;
  uint32_t corruptPercent = 0;  // one byte changed, or the end cut off
  uint32_t maxDelay = 0;

  // Sees each datagram after that, and may change anything about it. It may call Deliver, but not the platform.
  std::function<void(Datagram&)> onDatagram;

  // Addresses that drop datagrams and never answer a connect.
  std::set<platform::Ipv4Address> silent;

  // The bytes that a stream holds in each direction before its sender has to wait.
  size_t streamWindow = 16384;

  // What a new stream already holds for the side that connects, as if left over from an earlier one.
  Bytes greeting;

  // Calls that fail. Sockets that were bound or accepted are spared, so a fake peer carries on.
  std::map<SocketCall, SocketFault> faults;

  // What the code under test has done.
  uint32_t starts = 0;
  std::map<SocketCall, uint32_t> calls;                             // by sockets that faults apply to
  std::vector<std::pair<platform::SocketOption, int32_t>> options;  // likewise, in order
};

// Puts a datagram on the network as it stands, whoever it claims to be from.
void Deliver(const Datagram& datagram);

// Resets every stream at both ends; bytes on their way are lost.
void ResetStreams();

size_t OpenSockets();

}  // namespace ulvermon::sim
