#include "fakes/network_printer.h"

#include <algorithm>
#include <stdexcept>
#include <utility>

#include "fakes/snmp_agent.h"
#include "platform/clock.h"

namespace ulvermon::fakes {
namespace {

using platform::Ipv4Address;
using platform::Locked;
using platform::Socket;
using platform::SocketResult;
using platform::SocketStatus;
using platform::SocketType;

constexpr uint16_t kSnmpPort = 161, kTawlPort = 3289, kDataPort = 9100;
constexpr uint32_t kWirePollInterval = 5;
constexpr uint32_t kSendTimeout = 5000;

constexpr std::string_view kMagic = "VORAN";
constexpr size_t kTawlHeaderSize = 14;
constexpr uint16_t kUnknownRequest = 0xFFFF;
constexpr uint8_t kBusyFlag = 0x10;
constexpr uint8_t kOfflineBit = 0x08;

constexpr uint8_t kSnmpInteger = 0x02, kSnmpOctetString = 0x04;

void Start(platform::Thread& thread, const char* name, std::function<void()> body) {
  if (!thread.Start(name, std::move(body))) throw std::runtime_error("the network printer has no thread");
}

// The row of the TCP connection table for one connection to the data port.
Oid ConnectionRow(const Ipv4Address& local, const Ipv4Address& remote, uint32_t remotePort) {
  Oid row{1, 3, 6, 1, 2, 1, 6, 13, 1, 3};
  for (uint8_t octet : local) row.push_back(octet);
  row.push_back(kDataPort);
  for (uint8_t octet : remote) row.push_back(octet);
  row.push_back(remotePort);
  return row;
}

}  // namespace

NetworkPrinter::NetworkPrinter(Ipv4Address address, Wire* wire) : address_(address), wire_(wire) {
  // A second start is harmless, but a test may be counting those of the monitor.
  if (Socket probe; probe.Open(SocketType::Datagram) != 0) platform::StartSockets();
  tawlSocket_ = OpenPort(SocketType::Datagram, kTawlPort);
  snmpSocket_ = OpenPort(SocketType::Datagram, kSnmpPort);
  StartListening();
  Start(tawlThread_, "fake TAWL",
        [this] { ServeDatagrams(tawlSocket_, tawlThread_.StopSignal(), &NetworkPrinter::AnswerTawl); });
  Start(snmpThread_, "fake SNMP",
        [this] { ServeDatagrams(snmpSocket_, snmpThread_.StopSignal(), &NetworkPrinter::AnswerSnmp); });
}

NetworkPrinter::~NetworkPrinter() {
  listenerThread_.Stop();
  CloseStream();
}

// ---- Switches ----

void NetworkPrinter::Change(const std::function<void(Settings&)>& change) {
  TakeInput();
  const Locked state(stateLock_);
  Drain();  // at the rate that has held until now
  change(settings_);
  changed_.NotifyAll();
}

void NetworkPrinter::SetOffline(bool offline) {
  Change([offline](Settings& settings) { settings.offline = offline; });
}

void NetworkPrinter::PowerOff() {
  const Locked power(powerLock_);
  listenerThread_.Stop();
  listener_.Close();
  TakeInput();
  const Locked input(inputLock_);
  const Locked state(stateLock_);
  powered_ = false;
  holder_.reset();
  heldMillibytes_ = 0;
  forWire_.clear();
}

void NetworkPrinter::PowerOn() {
  const Locked power(powerLock_);
  if (listener_.IsOpen()) return;
  ResetStream();
  StartListening();
  const Locked state(stateLock_);
  powered_ = true;
}

bool NetworkPrinter::SendBack(ByteView bytes) {
  const Locked output(outputLock_);
  if (const Locked state(stateLock_); !holder_) return false;
  while (!bytes.empty()) {
    const SocketResult sent = stream_.Send(bytes, kSendTimeout);
    if (!sent.Done()) return false;
    bytes = bytes.subspan(sent.count);
  }
  return true;
}

void NetworkPrinter::CloseStream() { EndStream(false); }
void NetworkPrinter::ResetStream() { EndStream(true); }

void NetworkPrinter::SetHeld(uint32_t bytes) {
  const Locked state(stateLock_);
  Drain();
  heldMillibytes_ = uint64_t{bytes} * 1000;
}

// ---- What it has seen ----

Bytes NetworkPrinter::Received() {
  TakeInput();
  const Locked state(stateLock_);
  return received_;
}

Bytes NetworkPrinter::TakeReceived() {
  TakeInput();
  const Locked state(stateLock_);
  return std::exchange(received_, {});
}

bool NetworkPrinter::AwaitReceived(size_t count, uint32_t ms) {
  const Locked state(stateLock_);
  return changed_.WaitFor(stateLock_, ms, [&] { return received_.size() >= count; });
}

std::optional<Ipv4Address> NetworkPrinter::Holder() {
  TakeInput();
  const Locked state(stateLock_);
  return holder_;
}

uint32_t NetworkPrinter::Held() {
  TakeInput();
  const Locked state(stateLock_);
  return Drain();
}

uint32_t NetworkPrinter::PeakHeld() {
  TakeInput();
  const Locked state(stateLock_);
  return peakHeld_;
}

uint32_t NetworkPrinter::Connections() {
  const Locked state(stateLock_);
  return connections_;
}

uint32_t NetworkPrinter::TawlRequests(uint32_t parameter) {
  const Locked state(stateLock_);
  return tawlRequests_[parameter];
}

uint32_t NetworkPrinter::SnmpRequests() {
  const Locked state(stateLock_);
  return snmpRequests_;
}

std::optional<uint8_t> NetworkPrinter::SendMode() {
  const Locked state(stateLock_);
  return sendMode_;
}

// ---- The data port ----

Socket NetworkPrinter::OpenPort(SocketType type, uint16_t port) const {
  Socket socket;
  platform::SocketError error = socket.Open(type);
  if (error == 0 && type == SocketType::Stream) error = socket.SetOption(platform::socket_option::kReuseAddress, 1);
  if (error == 0) error = socket.Bind({address_, port});
  if (error == 0 && type == SocketType::Stream) error = socket.Listen();
  if (error == 0) return socket;
  throw std::runtime_error("the network printer cannot have port " + std::to_string(port) + ": socket error " +
                           std::to_string(error));
}

void NetworkPrinter::StartListening() {
  listener_ = OpenPort(SocketType::Stream, kDataPort);
  Start(listenerThread_, "fake data port", [this] { ServeConnections(); });
}

void NetworkPrinter::ServeConnections() {
  for (;;) {
    Socket connection;
    const SocketResult accepted = listener_.Accept(connection, kInfinite, &listenerThread_.StopSignal());
    if (accepted.status == SocketStatus::Stopped) return;
    if (!accepted.Done()) continue;
    if (Holder()) {
      connection.Abort();
    } else {
      Grant(std::move(connection), accepted.peer.address);
    }
  }
}

void NetworkPrinter::Grant(Socket connection, const Ipv4Address& host) {
  const Locked holder(holderLock_);
  CloseStream();
  connection.SetOption(platform::socket_option::kNoDelay, 1);
  {
    const Locked input(inputLock_);
    if (wire_) wire_->Transmit(SIZE_MAX);  // what it said while nobody held the stream went nowhere
    const Locked output(outputLock_);
    const Locked state(stateLock_);
    stream_ = std::move(connection);
    holder_ = host;
    holderUnnamed_ = platform::DeadlineIn(settings_.holderDelay);
    ++connections_;
  }
  Start(streamThread_, "fake data stream", [this] { ServeStream(); });
}

void NetworkPrinter::EndStream(bool reset) {
  const Locked holder(holderLock_);
  streamThread_.RequestStop();
  {
    const Locked state(stateLock_);
    changed_.NotifyAll();
  }
  streamThread_.Join();
  const Locked input(inputLock_);
  TakeInput();
  const Locked output(outputLock_);
  const Locked state(stateLock_);
  holder_.reset();
  if (reset) stream_.Abort();
  stream_.Close();
}

void NetworkPrinter::ServeStream() {
  const platform::Event& stop = streamThread_.StopSignal();
  const uint32_t interval = wire_ ? kWirePollInterval : kInfinite;
  while (!stop.IsSet()) {
    TakeInput();
    ExchangeWithWire();
    {
      const Locked state(stateLock_);
      if (!holder_ && forWire_.empty()) return;
      if (!Reading()) {
        if (!stop.IsSet()) changed_.Wait(stateLock_, interval);
        continue;
      }
    }
    stream_.AwaitInput(interval, &stop);
  }
}

void NetworkPrinter::TakeInput() {
  const Locked input(inputLock_);
  std::array<uint8_t, 16384> buffer;
  for (;;) {
    if (const Locked state(stateLock_); !Reading()) return;
    const SocketResult got = stream_.Receive(buffer, 0);
    if (got.status == SocketStatus::TimedOut) return;
    if (got.count == 0) break;
    Store(Slice(buffer, 0, got.count));
    ExchangeWithWire();
  }
  stream_.Shutdown();
  const Locked state(stateLock_);
  holder_.reset();
}

void NetworkPrinter::Store(ByteView bytes) {
  const Locked state(stateLock_);
  Append(received_, bytes);
  peakHeld_ = std::max(peakHeld_, Drain() + static_cast<uint32_t>(bytes.size()));
  if (wire_) {
    Append(forWire_, bytes);
  } else {
    heldMillibytes_ += bytes.size() * 1000;
  }
  changed_.NotifyAll();
}

void NetworkPrinter::ExchangeWithWire() {
  if (!wire_) return;
  const Locked input(inputLock_);
  Bytes offered;
  {
    const Locked state(stateLock_);
    offered = forWire_;
  }
  const size_t taken = offered.empty() ? 0 : wire_->Receive(offered);
  {
    const Locked state(stateLock_);
    forWire_.erase(forWire_.begin(), forWire_.begin() + static_cast<ptrdiff_t>(taken));
    if (!holder_) return;
  }
  SendBack(wire_->Transmit(4096));
}

// Prints what there has been time to print, and answers what is left.
uint32_t NetworkPrinter::Drain() {
  const uint32_t now = platform::Ticks();
  const uint64_t elapsed = now - std::exchange(drainedAt_, now);
  if (!settings_.offline) {
    const uint64_t printed = settings_.bytesPerSecond == kAtOnce ? heldMillibytes_ : elapsed * settings_.bytesPerSecond;
    heldMillibytes_ -= std::min(printed, heldMillibytes_);
  }
  return static_cast<uint32_t>((heldMillibytes_ + 999) / 1000 + forWire_.size());
}

// ---- The two protocols ----

void NetworkPrinter::ServeDatagrams(Socket& socket, const platform::Event& stop, Answer answer) {
  std::array<uint8_t, 2048> buffer;
  for (;;) {
    const SocketResult got = socket.ReceiveFrom(buffer, kInfinite, &stop);
    if (got.status == SocketStatus::Stopped) return;
    if (!got.Done()) continue;
    TakeInput();
    std::optional<Bytes> reply;
    {
      const Locked state(stateLock_);
      reply = (this->*answer)(Slice(buffer, 0, got.count));
    }
    if (reply) socket.SendTo(*reply, got.peer, kSendTimeout);
  }
}

bool NetworkPrinter::Silent() const { return !powered_ || !resetting_.Reached(platform::Ticks()); }

Ipv4Address NetworkPrinter::NamedHolder() const {
  if (settings_.claimedHolder) return *settings_.claimedHolder;
  if (!holder_ || !holderUnnamed_.Reached(platform::Ticks())) return {};
  return settings_.holderAlias.value_or(*holder_);
}

std::optional<Bytes> NetworkPrinter::AnswerTawl(ByteView request) {
  const ByteView data = Slice(request, kTawlHeaderSize);
  if (!AsChars(request).starts_with(kMagic) || ReadBigEndian<uint16_t>(request, 12) != data.size()) return std::nullopt;
  const uint8_t command = request[5];
  const uint32_t parameter = *ReadBigEndian<uint32_t>(request, 6);
  ++tawlRequests_[parameter];
  if (Silent()) return std::nullopt;

  const auto scripted = settings_.tawlReplies.find(parameter);
  const std::optional<TawlReply> reply =
      scripted != settings_.tawlReplies.end() ? scripted->second : Perform(command, parameter, data);
  if (!reply) return std::nullopt;
  Bytes packet = ToBytes(AsBytes(kMagic));
  packet.push_back(static_cast<uint8_t>(command + ('a' - 'A')));
  AppendBigEndian(packet, parameter);
  AppendBigEndian(packet, reply->result);
  AppendBigEndian(packet, static_cast<uint16_t>(reply->data.size()));
  Append(packet, reply->data);
  return packet;
}

NetworkPrinter::TawlReply NetworkPrinter::Perform(uint8_t command, uint32_t parameter, ByteView data) {
  const bool control = parameter == tawl::kReset || parameter == tawl::kSendMode || parameter == tawl::kKeepAlive;
  if (command != (control ? 'C' : 'Q')) return {kUnknownRequest};
  Bytes reply;
  switch (parameter) {
    case tawl::kInterfaceBoard:
      reply = ToBytes(Slice(AsBytes(settings_.boardName), 0, 32));
      reply.resize(54);
      break;
    case tawl::kDeviceInfo:
      reply = {0, settings_.infoLevel};
      reply.resize(133);
      break;
    case tawl::kStatus:
      reply = StatusReply();
      break;
    case tawl::kBufferState:
      AppendBigEndian(reply, Drain());
      AppendBigEndian(reply, settings_.capacity);
      break;
    case tawl::kLockOwner:
      reply = ToBytes(NamedHolder());
      break;
    case tawl::kSendMode:
      sendMode_ = ByteAt(data, 0);
      reply = ToBytes(data);
      break;
    case tawl::kReset:
      resetting_ = platform::DeadlineIn(settings_.resetTime);
      heldMillibytes_ = 0;
      break;
    case tawl::kKeepAlive:
      break;
    default:
      return {kUnknownRequest};
  }
  return {0, reply};
}

Bytes NetworkPrinter::StatusReply() const {
  Bytes reply{settings_.offline && settings_.infoLevel >= 4 ? kBusyFlag : uint8_t{0}};
  for (const StatusWord& word : settings_.statusWords) Append(reply, word);
  if (settings_.offline) reply[1] |= kOfflineBit;
  return reply;
}

std::optional<Bytes> NetworkPrinter::AnswerSnmp(ByteView request) {
  ++snmpRequests_;
  if (Silent()) return std::nullopt;
  const SnmpObject dataPort{kSnmpInteger, {kDataPort >> 8, kDataPort & 0xFF}};
  Mib mib{{{1, 3, 6, 1, 2, 1, 1, 1, 0}, {kSnmpOctetString, ToBytes(AsBytes("Receipt printer"))}},
          {ConnectionRow({}, {}, 0), dataPort},                 // the listener
          {{1, 3, 6, 1, 2, 1, 7, 1, 0}, {kSnmpInteger, {0}}}};  // something after the table
  if (const Ipv4Address holder = NamedHolder(); holder != Ipv4Address{}) {
    mib[ConnectionRow(address_, holder, 50000)] = dataPort;
  }
  if (settings_.enterprise != 0) {
    mib[{1, 3, 6, 1, 4, 1, settings_.enterprise, 3, 1, 3, 1, 7, 21, 1}] = {kSnmpOctetString, settings_.extendedStatus};
  }
  return AnswerGetNext(request, settings_.community, mib);
}

}  // namespace ulvermon::fakes
