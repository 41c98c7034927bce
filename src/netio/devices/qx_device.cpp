#include "netio/devices/qx_device.h"

#include <algorithm>

#include "base/format.h"
#include "netio/log_wrapper.h"
#include "platform/clock.h"

namespace ulvermon::netio {
namespace {

using platform::DeadlineIn;
using platform::Ticks;

constexpr uint32_t kCapabilities = 7;

// A TAWL request, and the sizes that its reply may have.
struct Request {
  uint8_t command;
  uint32_t parameter;
  size_t minReply = 0;
  size_t maxReply = SIZE_MAX;
};

constexpr uint8_t kQuery = 'Q';
constexpr uint8_t kControl = 'C';

constexpr Request kInterfaceBoard{kQuery, 0x00000000, 54};
constexpr Request kDeviceInfo{kQuery, 0x03000000, 133, 133};
constexpr Request kStatus{kQuery, 0x03000010, 13, 13};
constexpr Request kBufferState{kQuery, 0x03000014, 8, 8};
constexpr Request kHolder{kQuery, 0x03000017, 4, 4};
constexpr Request kReset{kControl, 0x03000012};
constexpr Request kSendMode{kControl, 0x03000015};
constexpr Request kKeepAlive{kControl, 0x03000016};

constexpr size_t kBoardNameSize = 32;
constexpr std::string_view kWiredBoardMark = "KG-T";

constexpr size_t kInfoLevelOffset = 1;
constexpr uint8_t kInfoNotAvailable = 0xFF;
constexpr uint8_t kFirstLevelWithBusyBit = 4;

// A status reply is a byte of flags and then the words.
constexpr size_t kFirstWordOffset = 1;
constexpr uint8_t kFlagBusy = 0x10;
constexpr uint8_t kWordOffline = 0x08;

constexpr uint32_t kConfirmDelays[] = {64, 128, 256, 512};
constexpr uint32_t kKeepAliveInterval = 30'000;
constexpr uint32_t kDrainPollDelay = 100;
constexpr uint32_t kOfflineDrainLimit = 5000;
constexpr uint32_t kResetPollDelay = 1000;
constexpr uint32_t kResetLimit = 5000;

Result Exchange(CEthernetConnection& connection, const Request& request, uint32_t timeout, CSharedBuffer& reply,
                ByteView data = {}) {
  const Result result = connection.TawlSendReceive(timeout, request.parameter, request.command, data, &reply);
  if (result != Result::Success) return result;
  return reply.size() >= request.minReply && reply.size() <= request.maxReply ? Result::Success : Result::Failure;
}

}  // namespace

CQXDevice::CQXDevice(const _PORT_OPEN_PARAM& param, const Context& context) : CNetDevice(param, context) {}

uint32_t CQXDevice::GetCapability() const { return kCapabilities; }

// ---- Status ----

uint32_t CQXDevice::UpdateState() {
  const uint32_t status = store_.DeviceStatus();
  return status == kStatusOnline || status == kStatusOffline ? PollAnsweringPrinter(status) : PollSilentPrinter();
}

uint32_t CQXDevice::PollAnsweringPrinter(uint32_t status) {
  if (const auto fresh = RefreshStatus(false)) {
    failedPolls_ = 0;
    return *fresh;
  }
  ++failedPolls_;
  const uint32_t offlineCount = wireless_ ? Settings().wirelessOfflineCount : Settings().wiredOfflineCount;
  const uint32_t offCount = wireless_ ? Settings().wirelessOffCount : Settings().wiredOffCount;
  // An offline count of 0 leaves that stage out.
  if (status == kStatusOnline && offlineCount > 0) {
    return failedPolls_ < offlineCount ? status : Conclude(kStatusOffline);
  }
  return failedPolls_ < offCount ? status : Conclude(kStatusPoweredOff);
}

// What comes back may be another printer, so all that was learnt of the last one is asked again.
uint32_t CQXDevice::PollSilentPrinter() {
  bool answered = false;
  for (uint32_t tries = 0; !answered && tries < Settings().poweroffRetryCount; ++tries) {
    answered = CheckInterfaceBoard(wireless_, Settings().poweroffMonitorTimeout) == Result::Success;
  }
  if (!answered) return kStatusPoweredOff;

  deviceInfoDue_ = true;
  const auto fresh = RefreshStatus(false);
  if (!fresh) return kStatusPoweredOff;
  extendedStatusOn_ = true;
  return Conclude(*fresh);
}

std::optional<uint32_t> CQXDevice::RefreshStatus(bool force) {
  if (deviceInfoDue_) {
    bool busyBit = false;
    if (QueryDeviceInfo(busyBit, kDefaultTimeout) != Result::Success) return std::nullopt;
    busyBit_ = busyBit;
    deviceInfoDue_ = false;
  }

  BusyStatus status{};
  if (GetBusyStatus(status, kDefaultTimeout) != Result::Success) return std::nullopt;
  CSharedBuffer extended;
  if (extendedStatusOn_ && GetExtendedStatus(extended, kDefaultTimeout) == Result::Refused) extendedStatusOn_ = false;

  if (force || !connection_.IsConnected()) QueueChanges(status.words, extended);
  return status.busy ? kStatusOffline : kStatusOnline;
}

void CQXDevice::QueueChanges(const StatusWords& words, const CSharedBuffer& extended) {
  platform::Locked locked(pendingLock_);
  for (size_t i = 0; i < words.size(); ++i) {
    if (words[i] == kNoWord || words[i] == queuedWords_[i]) continue;
    QueueStatus(words[i]);
    queuedWords_[i] = words[i];
  }
  if (extended == queuedExtended_) return;
  QueueStatus(extended.Bytes());
  queuedExtended_ = extended;
}

void CQXDevice::QueueStatus(ByteView bytes) {
  Append(pending_, bytes);
  NetLog().ReadTawlLog(id_, pending_);
}

// ---- Holding the printer ----

Result CQXDevice::Lock() {
  platform::Locked locked(deviceLock_);
  if (connection_.IsConnected()) return Result::Success;
  if (store_.DeviceStatus() == kStatusPoweredOff) return Result::NotAvailable;

  LockOwner owner = LockOwner::Nobody;
  std::u16string holder;
  if (const Result result = GetLockOwner(owner, kDefaultTimeout, &holder); result != Result::Success) return result;
  if (owner != LockOwner::Nobody) {
    NetLog().InfoLog(id_, u"Lock Used1", u"%s", holder);
    return RefusalFor(owner);
  }

  const Result result = Connect([this] {
    const Result confirmed = ConfirmHold();
    if (confirmed == Result::Success) RefreshStatus(true);  // the stream brings only changes
    return confirmed;
  });
  if (result == Result::Success) nextKeepAlive_ = DeadlineIn(kKeepAliveInterval);
  return result;
}

Result CQXDevice::ConfirmHold() {
  LockOwner owner = LockOwner::Nobody;
  std::u16string holder;
  for (uint32_t delay : kConfirmDelays) {
    platform::Delay(delay);
    if (const Result result = GetLockOwner(owner, kDefaultTimeout, &holder); result != Result::Success) return result;
    if (owner != LockOwner::Nobody) break;
  }
  if (owner == LockOwner::ThisHost) return Result::Success;
  NetLog().ErrorLog(id_, u"Lock Used2", u"%s", holder);
  return Result::HeldByOtherHost;
}

Result CQXDevice::Unlock() {
  connection_.StopReceive();
  const Result result = connection_.Disconnect();

  platform::Locked locked(pendingLock_);
  for (CSharedBuffer block; connection_.ReadReceived(&block);) Append(pending_, block.Bytes());
  // The stream may have told the client anything since, so the next refresh queues the whole status again.
  queuedWords_ = kNoWords;
  queuedExtended_.Release();
  return result;
}

Result CQXDevice::ResetDevice(uint32_t timeout) {
  if (store_.DeviceStatus() == kStatusPoweredOff) return Result::NotAvailable;
  if (const Result result = RequestReset(timeout); result != Result::Success) return result;
  if (store_.CompareValue(kKindPort, PORT_STATE_LOCK, kLockHeld)) {
    Unlock();
    AwaitReset();
    Lock();
  }
  return Result::Success;
}

// The printer has gone into its reset when it stops answering.
void CQXDevice::AwaitReset() {
  const Deadline deadline = DeadlineIn(kResetLimit);
  while (!deadline.Reached(Ticks()) && KeepAlive(kDefaultTimeout) == Result::Success) {
    platform::Delay(std::min(kResetPollDelay, deadline.Remaining(Ticks())));
  }
}

// ---- Data ----

Result CQXDevice::PrepareSend(uint32_t mode, uint32_t timeout) {
  if (!busyBit_) return Result::Success;
  const uint8_t request[] = {mode == 1};
  CSharedBuffer reply;
  const Result result = Exchange(connection_, kSendMode, timeout, reply, request);
  // The echo decides, even in a reply that carries an error.
  const bool answered = result == Result::Success || result == Result::Refused;
  return answered && std::ranges::equal(reply, request) ? Result::Success : Result::Failure;
}

Result CQXDevice::Write(uint32_t timeout, ByteView data, uint32_t& written) {
  written = 0;
  if (!connection_.IsConnected()) return Result::Success;
  const Deadline deadline = DeadlineIn(timeout);
  BufferState buffer;
  if (GetBufferState(buffer, kDefaultTimeout) != Result::Success) return Result::Success;

  const size_t room = buffer.held < buffer.capacity ? buffer.capacity - buffer.held : 0;
  const ByteView piece = Slice(data, 0, std::min(room, kMaxWrite));
  if (piece.empty()) return Result::Success;
  return connection_.Send(deadline.Remaining(Ticks()), piece, &written);
}

Result CQXDevice::CheckFinishSending(uint32_t& pending) {
  BufferState buffer;
  std::optional<Deadline> offlineTooLong;
  while (!cancel_.IsSet()) {
    const uint32_t status = store_.DeviceStatus();
    if (status == kStatusPoweredOff) return Result::NotAvailable;
    if (status != kStatusOffline) {
      offlineTooLong.reset();
    } else if (!offlineTooLong) {
      offlineTooLong = DeadlineIn(kOfflineDrainLimit + 1);
    } else if (offlineTooLong->Reached(Ticks())) {
      // The data is safe in the printer, and is printed when it comes back.
      NetLog().InfoLog(id_, u"CQXDevice::CheckFinishSending", u"Timeout");
      return Result::Success;
    }

    if (GetBufferState(buffer, kDefaultTimeout) == Result::Success && buffer.held == 0) return Result::Success;
    platform::Delay(kDrainPollDelay);
  }
  pending = buffer.held;
  return Result::Cancelled;
}

bool CQXDevice::Read(CSharedBuffer& out) {
  platform::Locked locked(deviceLock_);
  if (TakePending(out)) return true;
  if (!connection_.IsConnected()) return false;

  const bool taken = connection_.ReadReceived(&out);
  if (nextKeepAlive_.Reached(Ticks())) {
    KeepAlive(kDefaultTimeout);
    nextKeepAlive_ = DeadlineIn(kKeepAliveInterval);
  }
  return taken;
}

bool CQXDevice::TakePending(CSharedBuffer& out) {
  platform::Locked locked(pendingLock_);
  out = CSharedBuffer::Create(pending_);
  if (out.empty()) return false;
  pending_.clear();
  return true;
}

// ---- Requests ----

Result CQXDevice::CheckInterfaceBoard(bool& wireless, uint32_t timeout) {
  CSharedBuffer reply;
  const Result result = Exchange(connection_, kInterfaceBoard, timeout, reply);
  if (result != Result::Success) return result;
  const std::string_view padded = AsChars(Slice(reply.Bytes(), 0, kBoardNameSize));
  wireless = padded.substr(0, padded.find('\0')).find(kWiredBoardMark) == std::string_view::npos;
  return Result::Success;
}

Result CQXDevice::QueryDeviceInfo(bool& busyBit, uint32_t timeout) {
  CSharedBuffer reply;
  const Result result = Exchange(connection_, kDeviceInfo, timeout, reply);
  if (result != Result::Success) return result;
  const uint8_t level = ByteAt(reply.Bytes(), kInfoLevelOffset);
  if (level == kInfoNotAvailable) return Result::NotAvailable;
  busyBit = level >= kFirstLevelWithBusyBit;
  return Result::Success;
}

Result CQXDevice::GetBusyStatus(BusyStatus& status, uint32_t timeout) {
  CSharedBuffer reply;
  const Result result = Exchange(connection_, kStatus, timeout, reply);
  if (result != Result::Success) return result;
  CopyBytes(MutableImageOf(status.words), Slice(reply.Bytes(), kFirstWordOffset));

  if (!busyBit_) {
    status.busy = status.words[0] != kNoWord && (status.words[0][0] & kWordOffline);
    return Result::Success;
  }
  status.busy = ByteAt(reply.Bytes(), 0) & kFlagBusy;
  if (const int busy = status.busy; loggedBusy_.exchange(busy) != busy) NetLog().PowerLog(id_, u"Busy %x", busy);
  return Result::Success;
}

Result CQXDevice::GetBufferState(BufferState& state, uint32_t timeout) {
  CSharedBuffer reply;
  const Result result = Exchange(connection_, kBufferState, timeout, reply);
  if (result != Result::Success) return result;
  state.held = *ReadBigEndian<uint32_t>(reply.Bytes(), 0);
  state.capacity = *ReadBigEndian<uint32_t>(reply.Bytes(), sizeof state.held);
  return Result::Success;
}

Result CQXDevice::GetLockOwner(LockOwner& owner, uint32_t timeout, std::u16string* holder) {
  CSharedBuffer reply;
  const Result result = Exchange(connection_, kHolder, timeout, reply);
  if (result != Result::Success) return result;
  platform::Ipv4Address address{};
  CopyBytes(address, reply.Bytes());
  if (holder) *holder = Format(u"%d.%d.%d.%d", address[0], address[1], address[2], address[3]);

  if (address == platform::Ipv4Address{}) {
    owner = LockOwner::Nobody;
    return Result::Success;
  }
  const auto ours = GetLocalAddresses();
  if (ours.empty()) return Result::NotAvailable;
  owner = std::ranges::count(ours, address) > 0 ? LockOwner::ThisHost : LockOwner::OtherHost;
  return Result::Success;
}

Result CQXDevice::GetExtendedStatus(CSharedBuffer& out, uint32_t timeout) {
  return connection_.SnmpSendReceive(timeout, Format(u"1.3.6.1.4.1.%u.3.1.3.1.7.21", Settings().enterpriseNumber),
                                     &out);
}

Result CQXDevice::RequestReset(uint32_t timeout) {
  CSharedBuffer reply;
  return Exchange(connection_, kReset, timeout, reply);
}

Result CQXDevice::KeepAlive(uint32_t timeout) {
  CSharedBuffer reply;
  return Exchange(connection_, kKeepAlive, timeout, reply);
}

}  // namespace ulvermon::netio
