/*
 * Simulates datagram and stream sockets in memory. Each socket's state enters itself in the
 * world's table, which is searched to find who is at an endpoint. A datagram is altered by chance,
 * shown to the test's hook and put in its addressee's queue, at once or after a delay. A stream is
 * two shared pipes, crossed so that one end's output is the other's input. A typical call opens a
 * platform call, checks for a planted fault, waits if it must and then moves bytes. Errors come
 * back in the results, so LastSocketError has nothing to tell.
 */
#include "sim/socket.h"

#include <algorithm>
#include <charconv>
#include <deque>
#include <memory>

#include "sim/sim.h"

namespace ulvermon::platform {
namespace {

using sim::SocketCall;

constexpr Ipv4Address kAnyAddress{};
constexpr Ipv4Address kLoopback{127, 0, 0, 1};
constexpr size_t kMaxDatagram = 65507;

// One direction of a stream.
struct Pipe {
  // The pipe lives until both ends let go of it, so bytes already sent outlast a sender that
  // closed. A flag once set stays set.
  std::deque<uint8_t> bytes;
  bool writerGone = false;
  bool readerGone = false;
  bool reset = false;
};

// The sockets that exist.
struct Table {
  // Not owned: a state adds itself when made and removes itself when destroyed.
  std::vector<Socket::State*> sockets;
  uint64_t nextId = 0x100;
  uint16_t nextPort = 49152;
};

Table& TheTable() { return sim::State<Table>(); }
sim::Network& TheNetwork() { return sim::State<sim::Network>(); }

}  // namespace

struct Socket::State {
  explicit State(SocketType socketType) : type(socketType), id(TheTable().nextId++) {
    TheTable().sockets.push_back(this);
  }

  // The peer is told first, while the pipes are still at hand. The members are emptied here by
  // hand because they would otherwise go after the body, when `unwatched` has ended. States left
  // in the backlog take themselves out of the table as they go.
  ~State() {
    const sim::Unwatched unwatched;
    EndStream();
    in.reset();
    out.reset();
    backlog.clear();
    std::erase(TheTable().sockets, this);
  }

  void EndStream() {
    // The peer then finds its writer gone when it reads and its reader gone when it sends. This
    // end finds the opposite flags, which is how Send and Receive tell a shutdown of their own
    // from one by the peer.
    if (in) in->readerGone = out->writerGone = true;
  }

  void ResetStream() {
    if (in) in->reset = out->reset = true;
  }

  const SocketType type;
  const uint64_t id;
  // Set by Bind and for accepted ends. A socket that got its address by sending or connecting is
  // not spared, so faults still reach it.
  bool spared = false;
  // Empty until Bind, Connect or a first SendTo fills it.
  std::optional<Endpoint> local;

  std::deque<sim::Datagram> datagrams;

  bool listening = false;
  // Ends already connected that nobody has accepted yet; the listener owns them.
  std::deque<std::unique_ptr<State>> backlog;

  Endpoint peer;
  std::shared_ptr<Pipe> in, out;  // both or neither
};

namespace {

SocketResult Failure(SocketError error) { return {SocketStatus::Failed, error}; }

// The error with which this call is to fail, or 0.
SocketError Fault(SocketCall call) {
  // Counts the call even if it then fails. With `after` 2 and `times` 1, two calls go through, the
  // third fails and the fourth goes through again.
  ++TheNetwork().calls[call];
  const auto found = TheNetwork().faults.find(call);
  if (found == TheNetwork().faults.end() || found->second.times == 0) return 0;
  sim::SocketFault& fault = found->second;
  if (fault.after > 0) {
    --fault.after;
    return 0;
  }
  --fault.times;
  return fault.error;
}

// A missing socket fails without being counted, and so does not use up a planted fault.
SocketError Fault(const Socket::State* state, SocketCall call) {
  if (!state) return socket_error::kNotASocket;
  return state->spared ? 0 : Fault(call);
}

// Something ready beats everything else, even a stop event that is already set. A time-out of 0
// only looks. Wait faults come after both checks, so they strike only a call that would really
// wait.
SocketResult Await(const Socket::State& state, const char* what, uint32_t timeout, const Event* stop,
                   const std::function<bool()>& ready) {
  if (ready()) return {};
  if (timeout == 0) return {SocketStatus::TimedOut};
  if (const SocketError error = Fault(&state, SocketCall::Wait)) return {SocketStatus::WaitFailed, error};
  const auto stopped = [stop] { return stop && sim::Peek(*stop); };
  sim::Block(
      what, [&] { return ready() || stopped(); }, timeout);
  // Asked again because Block may have ended for `stopped` or the time-out; what arrived in the
  // meantime still wins.
  if (ready()) return {};
  return {stopped() ? SocketStatus::Stopped : SocketStatus::TimedOut};
}

// The socket that takes what is sent to an endpoint.
Socket::State* Addressee(SocketType type, const Endpoint& to) {
  for (Socket::State* state : TheTable().sockets) {
    // Connected sockets are passed over: an accepted end has the same local endpoint as its
    // listener and would otherwise take connects meant for it.
    if (state->type != type || !state->local || state->in || state->local->port != to.port) continue;
    if (state->local->address == to.address || state->local->address == kAnyAddress) return state;
  }
  return nullptr;
}

// A socket without an address gets a port here and keeps it. Its address stays open, so the source
// depends on the target: loopback for 127.x.x.x, the host's address for the rest.
Endpoint SourceOf(Socket::State& state, const Endpoint& to) {
  if (!state.local) state.local = Endpoint{kAnyAddress, TheTable().nextPort++};
  if (state.local->address != kAnyAddress) return *state.local;
  return {to.address[0] == kLoopback[0] ? kLoopback : sim::kHostAddress, state.local->port};
}

// At 0 percent no random number is drawn, so an unused switch does not shift the seed's sequence.
bool Chance(uint32_t percent) { return percent > 0 && sim::Random(100) < percent; }

void ApplyChance(sim::Datagram& datagram) {
  const sim::Network& network = TheNetwork();
  if (Chance(network.duplicatePercent)) datagram.copies = 2;
  // Comes after duplication, so a datagram picked for both is lost.
  if (Chance(network.lossPercent)) datagram.copies = 0;
  // The bound is exclusive, so the + 1 lets the delay reach maxDelay itself.
  if (network.maxDelay > 0) datagram.delay = sim::Random(network.maxDelay + 1);
  if (datagram.bytes.empty() || !Chance(network.corruptPercent)) return;
  const size_t at = sim::Random(static_cast<uint32_t>(datagram.bytes.size()));
  if (Chance(25)) {
    // `at` is below the size, so at least one byte goes, and perhaps all of them.
    datagram.bytes.resize(at);
  } else {
    // The mask is 1 to 255 and never 0, so the byte does change.
    datagram.bytes[at] ^= static_cast<uint8_t>(1 + sim::Random(255));
  }
}

}  // namespace

bool StartSockets() {
  const sim::Call call;
  ++TheNetwork().starts;
  return !TheNetwork().refuseStart;
}

SocketError LastSocketError() { return 0; }

std::optional<Ipv4Address> ParseIpv4Address(std::string_view text) {
  Ipv4Address address;
  const char* at = text.data();
  const char* const end = at + text.size();
  for (uint8_t& octet : address) {
    if (&octet != address.data() && (at == end || *at++ != '.')) return std::nullopt;
    const auto [next, error] = std::from_chars(at, end, octet);
    if (error != std::errc{}) return std::nullopt;
    at = next;
  }
  // Text left over after the fourth octet fails, and so does the broadcast address.
  if (at != end || address == Ipv4Address{255, 255, 255, 255}) return std::nullopt;
  return address;
}

std::optional<std::vector<Ipv4Address>> HostAddresses() {
  const sim::Call call;
  return TheNetwork().hostAddresses;
}

Socket::Socket() = default;
Socket::Socket(Socket&&) noexcept = default;
Socket::~Socket() { Close(); }

Socket& Socket::operator=(Socket&& other) noexcept {
  Close();
  state_ = std::move(other.state_);
  return *this;
}

SocketError Socket::Open(SocketType type) {
  // Comes before the fault check, so a failed Open leaves no socket behind, not even the earlier
  // one.
  Close();
  const sim::Call call;
  if (const SocketError error = Fault(SocketCall::Open)) return error;
  state_ = std::make_unique<State>(type);
  return 0;
}

void Socket::Close() {
  // Taken in ThreadSanitizer's sight, so that it reports a close under another thread's feet.
  std::unique_ptr<State> state = std::move(state_);
  if (!state) return;
  const sim::Call call;
  // Destroyed by hand because `state` was declared before `call` and would outlive it; the table
  // and the pipes must change inside the Call.
  state.reset();
}

uint64_t Socket::Id() const {
  const sim::Unwatched unwatched;
  return state_ ? state_->id : UINT64_MAX;
}

SocketError Socket::SetOption(SocketOption option, int32_t value) {
  const sim::Call call;
  // Succeeds without being counted, recorded or open to faults.
  if (state_ && option == socket_option::kReuseAddress) return 0;
  if (const SocketError error = Fault(state_.get(), SocketCall::SetOption)) return error;
  if (!state_->spared) TheNetwork().options.emplace_back(option, value);
  return 0;
}

SocketError Socket::Bind(const Endpoint& local) {
  const sim::Call call;
  if (!state_) return socket_error::kNotASocket;
  // A socket that has sent or connected already has an address, so it cannot be bound any more
  // either.
  if (state_->local) return socket_error::kInvalidArgument;
  if (Addressee(state_->type, local)) return socket_error::kAddressInUse;
  state_->local = Endpoint{local.address, local.port != 0 ? local.port : TheTable().nextPort++};
  state_->spared = true;
  return 0;
}

std::optional<Endpoint> Socket::LocalEndpoint() const {
  const sim::Call call;
  return state_ ? state_->local : std::nullopt;
}

SocketResult Socket::SendTo(std::span<const uint8_t> datagram, const Endpoint& peer, uint32_t) {
  const sim::Call call;
  if (const SocketError error = Fault(state_.get(), SocketCall::SendTo)) return Failure(error);
  if (datagram.size() > kMaxDatagram) return Failure(socket_error::kMessageTooLong);
  sim::Datagram sent{SourceOf(*state_, peer), peer, ToBytes(datagram)};
  ApplyChance(sent);
  if (TheNetwork().onDatagram) TheNetwork().onDatagram(sent);
  sim::Deliver(sent);
  // The sender is told the full size even if the datagram was lost, cut or changed on the way.
  return {.count = datagram.size()};
}

SocketResult Socket::ReceiveFrom(std::span<uint8_t> buffer, uint32_t timeout, const Event* stop) {
  // Read before the Call, in ThreadSanitizer's sight, so that a Close on another thread shows up
  // as a race.
  State* const state = state_.get();
  const sim::Call call;
  if (const SocketError error = Fault(state, SocketCall::ReceiveFrom)) return Failure(error);
  const SocketResult waited = Await(*state, "a datagram", timeout, stop, [state] { return !state->datagrams.empty(); });
  if (!waited.Done()) return waited;
  const sim::Datagram datagram = std::move(state->datagrams.front());
  state->datagrams.pop_front();
  // The datagram has already left the queue, so one too long for the buffer is lost, and the next
  // call gets the one after it.
  if (datagram.bytes.size() > buffer.size()) return Failure(socket_error::kMessageTooLong);
  return {.count = CopyBytes(buffer, datagram.bytes), .peer = datagram.from};
}

SocketError Socket::Listen() {
  const sim::Call call;
  if (!state_) return socket_error::kNotASocket;
  if (!state_->local) return socket_error::kInvalidArgument;
  state_->listening = true;
  return 0;
}

SocketResult Socket::Accept(Socket& connection, uint32_t timeout, const Event* stop) {
  State* const state = state_.get();
  const sim::Call call;
  if (!state) return Failure(socket_error::kNotASocket);
  const SocketResult waited = Await(*state, "a connection", timeout, stop, [state] { return !state->backlog.empty(); });
  if (!waited.Done()) return waited;
  // Connect has already set up the whole stream, so bytes may be waiting in it by now.
  connection.state_ = std::move(state->backlog.front());
  state->backlog.pop_front();
  return {.peer = connection.state_->peer};
}

SocketResult Socket::Connect(const Endpoint& peer, const Event* stop) {
  const sim::Call call;
  if (const SocketError error = Fault(state_.get(), SocketCall::Connect)) return Failure(error);
  const auto& silent = TheNetwork().silent;
  // Waits only while the peer is silent, and goes on if the address leaves that set in time. The
  // listener is looked up afterwards, since sockets may have come or gone during the wait.
  const SocketResult waited = Await(*state_, "an answer to a connect", sim::kConnectTimeout, stop,
                                    [&] { return !silent.contains(peer.address); });
  if (waited.status == SocketStatus::TimedOut) return Failure(socket_error::kTimedOut);
  if (!waited.Done()) return waited;
  State* const listener = Addressee(SocketType::Stream, peer);
  if (!listener || !listener->listening) return Failure(socket_error::kConnectionRefused);

  State& accepted = *listener->backlog.emplace_back(std::make_unique<State>(SocketType::Stream));
  accepted.spared = true;
  accepted.local = state_->peer = peer;
  state_->local = accepted.peer = SourceOf(*state_, peer);
  // One pipe for each direction: what one end puts in `out`, the other finds in `in`.
  accepted.in = state_->out = std::make_shared<Pipe>();
  accepted.out = state_->in = std::make_shared<Pipe>();
  state_->in->bytes.assign(TheNetwork().greeting.begin(), TheNetwork().greeting.end());
  return {};
}

SocketResult Socket::Send(std::span<const uint8_t> data, uint32_t timeout, const Event* stop) {
  State* const state = state_.get();
  const sim::Call call;
  if (const SocketError error = Fault(state, SocketCall::Send)) return Failure(error);
  if (!state->out) return Failure(socket_error::kNotConnected);
  Pipe& pipe = *state->out;
  // A reference, so that a sender already waiting sees a window that the test widens.
  const size_t& window = TheNetwork().streamWindow;
  const SocketResult waited = Await(*state, "room in a stream", timeout, stop, [&] {
    return pipe.bytes.size() < window || pipe.reset || pipe.readerGone || pipe.writerGone;
  });
  if (!waited.Done()) return waited;
  // This end's own shutdown is checked first, so it is reported as such even if the stream was
  // reset too.
  if (pipe.writerGone) return Failure(socket_error::kShutDown);
  if (pipe.reset || pipe.readerGone) return Failure(socket_error::kConnectionReset);
  // Takes what fits and leaves the rest to the caller: with 16000 of 16384 bytes in use, 384 of
  // 1000 are taken. Past the checks above there is room, so the difference is above 0.
  const ByteView taken = Slice(data, 0, window - pipe.bytes.size());
  pipe.bytes.insert(pipe.bytes.end(), taken.begin(), taken.end());
  return {.count = taken.size()};
}

namespace {

SocketResult AwaitStreamInput(const Socket::State* state, uint32_t timeout, const Event* stop) {
  if (const SocketError error = Fault(state, SocketCall::Receive)) return Failure(error);
  if (!state->in) return Failure(socket_error::kNotConnected);
  const Pipe& pipe = *state->in;
  const SocketResult waited = Await(*state, "bytes from a stream", timeout, stop, [&] {
    return !pipe.bytes.empty() || pipe.reset || pipe.readerGone || pipe.writerGone;
  });
  if (!waited.Done()) return waited;
  if (pipe.readerGone) return Failure(socket_error::kShutDown);
  // A reset hides bytes that still wait, whereas a writer that merely closed lets them be read
  // first.
  if (pipe.reset) return Failure(socket_error::kConnectionReset);
  // 1 when there is something to read, 0 at the end of the stream. Nothing is taken out.
  return {.count = std::min<size_t>(pipe.bytes.size(), 1)};
}

}  // namespace

SocketResult Socket::Receive(std::span<uint8_t> buffer, uint32_t timeout, const Event* stop) {
  State* const state = state_.get();
  const sim::Call call;
  if (const SocketResult waited = AwaitStreamInput(state, timeout, stop); !waited.Done()) return waited;
  auto& bytes = state->in->bytes;
  const size_t count = std::min(buffer.size(), bytes.size());
  const auto end = bytes.begin() + static_cast<ptrdiff_t>(count);
  std::copy(bytes.begin(), end, buffer.begin());
  bytes.erase(bytes.begin(), end);
  return {.count = count};
}

SocketResult Socket::AwaitInput(uint32_t timeout, const Event* stop) {
  State* const state = state_.get();
  const sim::Call call;
  return AwaitStreamInput(state, timeout, stop);
}

void Socket::Shutdown() {
  const sim::Call call;
  if (state_) state_->EndStream();
}

void Socket::Abort() {
  {
    // The flags are set before Close ends the stream, so the peer gets kConnectionReset instead of
    // an orderly end.
    const sim::Call call;
    if (state_) state_->ResetStream();
  }
  Close();
}

}  // namespace ulvermon::platform

namespace ulvermon::sim {

void Deliver(const Datagram& datagram) {
  const Unwatched unwatched;
  // Holds a copy, since it may run long after the caller's datagram is gone. Silence and the
  // addressee are judged on arrival: a socket bound during the delay still gets the datagram, and
  // one that nobody takes vanishes.
  const auto arrive = [datagram] {
    const auto& silent = State<Network>().silent;
    if (silent.contains(datagram.to.address) || silent.contains(datagram.from.address)) return;
    if (auto* socket = platform::Addressee(platform::SocketType::Datagram, datagram.to)) {
      socket->datagrams.insert(socket->datagrams.end(), datagram.copies, datagram);
    }
  };
  if (datagram.delay == 0) {
    arrive();
  } else {
    After(datagram.delay, arrive);
  }
}

void ResetStreams() {
  const Call call;
  // The table also holds ends not yet accepted, so these are reset too; sockets without a stream
  // are left alone.
  for (auto* socket : platform::TheTable().sockets) socket->ResetStream();
}

size_t OpenSockets() {
  const Unwatched unwatched;
  return platform::TheTable().sockets.size();
}

}  // namespace ulvermon::sim
