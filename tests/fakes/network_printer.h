#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>

#include "base/bytes.h"
#include "fakes/wire.h"
#include "platform/condition.h"
#include "platform/lock.h"
#include "platform/socket.h"
#include "platform/thread.h"

namespace ulvermon::fakes {

inline constexpr platform::Ipv4Address kPrinterAddress{192, 0, 2, 10};
inline constexpr char16_t kPrinterAddressText[] = u"192.0.2.10";
inline constexpr platform::Ipv4Address kOtherHostAddress{192, 0, 2, 77};

// The parameters of the TAWL requests that the printer knows.
namespace tawl {
inline constexpr uint32_t kInterfaceBoard = 0x00000000;
inline constexpr uint32_t kDeviceInfo = 0x03000000;
inline constexpr uint32_t kStatus = 0x03000010;
inline constexpr uint32_t kReset = 0x03000012;
inline constexpr uint32_t kBufferState = 0x03000014;
inline constexpr uint32_t kSendMode = 0x03000015;
inline constexpr uint32_t kKeepAlive = 0x03000016;
inline constexpr uint32_t kLockOwner = 0x03000017;
}  // namespace tawl

// A printer on the network, simulated or real: TAWL on UDP port 3289, an SNMP agent on UDP port 161, and TCP port
// 9100, which it grants to one host at a time. It starts switched on, online and free. Any thread may call anything.
//
// It takes every byte that is sent, full or not, and PeakHeld tells whether a sender overran it. Its answers count
// everything that had reached the stream when the question came.
class NetworkPrinter {
 public:
  static constexpr uint32_t kAtOnce = UINT32_MAX;
  using StatusWord = std::array<uint8_t, 4>;
  static constexpr StatusWord kNoStatus{0xFF, 0xFF, 0xFF, 0xFF};

  struct TawlReply {
    uint16_t result = 0;
    Bytes data;
  };

  struct Settings {
    bool offline = false;  // reports itself busy, and prints nothing
    bool reading = true;   // false leaves the stream unread, so that it backs up

    uint32_t capacity = 65536;
    uint32_t bytesPerSecond = kAtOnce;  // how fast the buffer drains; 0 for never
    uint32_t resetTime = 1500;          // how long it is silent after a reset request

    std::string boardName = "KG-T20";  // wired; a name without "KG-T" is wireless
    uint8_t infoLevel = 4;             // below 4, being busy shows only in the first status word
    std::array<StatusWord, 3> statusWords{{{0x14, 0x00, 0x00, 0x0F}, kNoStatus, kNoStatus}};

    std::string community = "vembra";  // requests with another go unanswered
    uint32_t enterprise = 0;           // under which the extended status is served; 0 for nowhere
    Bytes extendedStatus;

    // Named as the holder whoever is connected: kOtherHostAddress for a rival, 0.0.0.0 for a printer that never tells.
    std::optional<platform::Ipv4Address> claimedHolder;
    // Named in place of a connected host's own address. On real loopback, that is how it can name this host.
    std::optional<platform::Ipv4Address> holderAlias;
    uint32_t holderDelay = 0;  // until a new holder is named

    // Replies in place of the printer's own, by parameter; nothing for silence.
    std::map<uint32_t, std::optional<TawlReply>> tawlReplies;
  };

  // With a `wire`, which must outlive the printer, print data is passed on to it and is held just until it is taken,
  // and what the wire has to say goes to the holder within 5 ms; what it says while nobody holds the stream is lost.
  // Throws when a port is not to be had.
  explicit NetworkPrinter(platform::Ipv4Address address = kPrinterAddress, Wire* wire = nullptr);
  ~NetworkPrinter();

  // printer.Change([](auto& settings) { settings.capacity = 4096; });
  void Change(const std::function<void(Settings&)>& change);
  void SetOffline(bool offline);

  // Off, it answers nothing and refuses connections, and its holder's stream stalls. It loses its buffer, and resets
  // that stream when it comes back.
  void PowerOff();
  void PowerOn();

  // Sends to the holder; false without one.
  bool SendBack(ByteView bytes);
  // Ends the holder's stream, in good order or with a reset.
  void CloseStream();
  void ResetStream();
  // Sets how much waits to be printed, which may be more than the capacity.
  void SetHeld(uint32_t bytes);

  // All print data so far, over all connections. After a Take it starts afresh.
  Bytes Received();
  Bytes TakeReceived();
  // False when fewer than `count` bytes have been received after `ms`.
  bool AwaitReceived(size_t count, uint32_t ms);

  std::optional<platform::Ipv4Address> Holder();  // who is really connected
  uint32_t Held();
  uint32_t PeakHeld();
  uint32_t Connections();                     // granted so far
  uint32_t TawlRequests(uint32_t parameter);  // like the next, it counts those that went unanswered too
  uint32_t SnmpRequests();
  std::optional<uint8_t> SendMode();  // as last set

 private:
  using Answer = std::optional<Bytes> (NetworkPrinter::*)(ByteView request);

  platform::Socket OpenPort(platform::SocketType type, uint16_t port) const;
  void StartListening();
  void ServeDatagrams(platform::Socket& socket, const platform::Event& stop, Answer answer);
  void ServeConnections();
  void ServeStream();
  void Grant(platform::Socket connection, const platform::Ipv4Address& host);
  void EndStream(bool reset);
  void TakeInput();
  void Store(ByteView bytes);
  void ExchangeWithWire();

  // These need stateLock_.
  std::optional<Bytes> AnswerTawl(ByteView request);
  std::optional<Bytes> AnswerSnmp(ByteView request);
  TawlReply Perform(uint8_t command, uint32_t parameter, ByteView data);
  Bytes StatusReply() const;
  platform::Ipv4Address NamedHolder() const;
  bool Silent() const;
  bool Reading() const { return holder_ && powered_ && settings_.reading; }
  uint32_t Drain();

  const platform::Ipv4Address address_;
  Wire* const wire_;

  // Lock order: powerLock_, holderLock_, inputLock_, outputLock_, stateLock_.
  platform::Lock powerLock_;   // held to replace listener_, and to start and stop its thread
  platform::Lock holderLock_;  // likewise for stream_, which takes the next two as well
  platform::Lock inputLock_;   // held to read stream_ and to pass the bytes on, which keeps them in order
  platform::Lock outputLock_;  // held to write to stream_
  platform::Socket tawlSocket_, snmpSocket_, listener_, stream_;

  platform::Lock stateLock_;
  platform::Condition changed_;
  Settings settings_;
  bool powered_ = true;
  Deadline resetting_{0, 0};
  std::optional<platform::Ipv4Address> holder_;
  Deadline holderUnnamed_{0, 0};
  Bytes received_;
  Bytes forWire_;
  uint64_t heldMillibytes_ = 0;  // so that a slow drain loses nothing to rounding
  uint32_t drainedAt_ = 0;
  uint32_t peakHeld_ = 0;
  uint32_t connections_ = 0;
  std::map<uint32_t, uint32_t> tawlRequests_;
  uint32_t snmpRequests_ = 0;
  std::optional<uint8_t> sendMode_;

  platform::Thread streamThread_, listenerThread_, tawlThread_, snmpThread_;
};

}  // namespace ulvermon::fakes
