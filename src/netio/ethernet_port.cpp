#include "netio/ethernet_port.h"

#include <new>
#include <utility>

#include "base/text.h"
#include "netio/channels/ethernet_connection.h"
#include "netio/devices/generic_device.h"
#include "netio/devices/qx_device.h"
#include "netio/ethernet_state_store.h"
#include "netio/log_function.h"
#include "netio/port_control_manager.h"

namespace ulvermon::netio {
namespace {

constexpr uint32_t kFreshStatusWait = 500;
constexpr uint32_t kChunkTimeout = 1000;

// Open waits for its first status check, so a printer that is off gets one short try.
constexpr uint32_t kFirstCheckTimeout = 500;
constexpr uint32_t kFirstCheckTries = 1;

// The head of a raw-datagram command.
constexpr size_t kCommandPortOffset = 0;
constexpr size_t kCommandTimeoutOffset = 2;
constexpr size_t kCommandHeadSize = 6;

// Every polling period of about three seconds runs at the top of that band.
void RoundPollInterval(uint32_t& interval) {
  constexpr uint32_t kLow = 2900, kHigh = 3100;
  if (interval >= kLow && interval <= kHigh) interval = kHigh;
}

void TraceOpen(CLogFunction& trace, const _PORT_OPEN_PARAM* param, uint64_t id) {
  constexpr std::u16string_view kName = u"CEthernetPort::Open";
  constexpr auto number = LogItem::Number;
  if (!param) return trace.Start(NetLog(), id, kName, {LogItem::Address(nullptr)});

  const _PORT_ADDRESS_INFO* info = param->addressInfo ? &*param->addressInfo : nullptr;
  if (!info || param->version != PORT_VERSION || param->portType != PORT_TYPE_ETHERNET) {
    return trace.Start(
        NetLog(), id, kName,
        {number(param->version), number(param->portType), number(param->deviceKind), LogItem::Address(info)});
  }
  trace.Start(
      NetLog(), id, kName,
      {number(param->version), number(param->portType), number(param->deviceKind), LogItem::Text(info->address),
       number(info->monitorInterval), number(info->monitorTimeout), number(info->wiredOfflineCount),
       number(info->wiredOffCount), number(info->wirelessOfflineCount), number(info->wirelessOffCount),
       number(info->poweroffMonitorInterval), number(info->poweroffMonitorTimeout), number(info->poweroffRetryCount)});
}

std::unique_ptr<CNetDevice> MakeDevice(const _PORT_OPEN_PARAM& param, const CNetDevice::Context& context) {
  if (param.deviceKind == kDeviceKindGeneric) return std::make_unique<CNetGenericDevice>(param, context);
  return std::make_unique<CQXDevice>(param, context);
}

}  // namespace

CEthernetPort::CEthernetPort(IPortEventSink* sink, CPortControlManager& manager)
    : CCommonPort(sink, std::make_unique<CEthernetStateStore>()), manager_(manager) {}

CEthernetPort::~CEthernetPort() {
  if (IsOpen()) Close();
}

// ---- Opening and closing ----

Result CEthernetPort::Open(const _PORT_OPEN_PARAM* param, uint64_t id) {
  CLogFunction trace;
  TraceOpen(trace, param, id);
  const Result admitted = Admit(param);

  platform::Locked locked(portLock_);
  CountedLock::Exclusive alone(countedLock_);
  autoLock_ = true;
  id_ = id;
  if (admitted != Result::Success) return trace.Return(admitted);

  const Result built = Build(*param);
  if (built != Result::Success) {
    if (!IsOpen()) ReleaseAddress();  // not even the parameter was copied, so Close would not
    Close();
  }
  return trace.Return(built);
}

// Runs before any lock of the port is taken. An open port has an address, so the claim refuses a second Open as well.
Result CEthernetPort::Admit(const _PORT_OPEN_PARAM* param) try {
  if (!param) return Result::InvalidArgument;
  if (param->version != PORT_VERSION) return Result::NotSupported;
  if (param->portType != PORT_TYPE_ETHERNET) return Result::InvalidArgument;
  if (!param->addressInfo || param->addressInfo->address.empty()) return Result::InvalidArgument;
  return manager_.ClaimAddress(*this, param->addressInfo->address) ? Result::Success : Result::Refused;
} catch (const std::bad_alloc&) {
  return Result::Failure;
}

Result CEthernetPort::Build(const _PORT_OPEN_PARAM& param) try {
  openParam_ = DuplicateOpenParam(&param);
  RoundPollInterval(openParam_->addressInfo->monitorInterval);
  RoundPollInterval(openParam_->addressInfo->poweroffMonitorInterval);

  connection_ = std::make_unique<CEthernetConnection>(this);
  if (const Result result = connection_->Open(&*openParam_, id_); result != Result::Success) return result;
  device_ = MakeDevice(*openParam_, {*store_, *connection_, cancel_, id_});
  if (const Result result = store_->Initialize(&*openParam_); result != Result::Success) return result;

  RunFirstStatusCheck();
  return StartMonitor() ? Result::Success : Result::Failure;
} catch (const std::bad_alloc&) {
  return Result::Failure;
}

void CEthernetPort::RunFirstStatusCheck() {
  _PORT_ADDRESS_INFO& settings = *device_->GetOpenParam().addressInfo;
  const uint32_t timeout = std::exchange(settings.poweroffMonitorTimeout, kFirstCheckTimeout);
  const uint32_t tries = std::exchange(settings.poweroffRetryCount, kFirstCheckTries);
  CheckStatus(true);
  settings.poweroffMonitorTimeout = timeout;
  settings.poweroffRetryCount = tries;
}

Result CEthernetPort::Close() {
  CLogFunction trace(NetLog(), id_, u"CEthernetPort::Close");
  // A send keeps the port lock for as long as the printer does not drain, which may be for ever.
  const auto cancelled = CancelSends();
  platform::Locked locked(portLock_);
  CountedLock::Exclusive alone(countedLock_);

  if (connection_) connection_->Cancel();
  autoLock_ = false;
  StopMonitor();
  if (connection_) {
    Unlock();
    connection_->Close();
  }
  device_.reset();
  connection_.reset();
  if (IsOpen()) ReleaseAddress();  // otherwise it belongs to an Open that is still on its way to the locks
  FreeOpenParam(openParam_);
  id_ = 0;
  return trace.Return(Result::Success);
}

bool CEthernetPort::AdoptAddress(std::u16string_view address) {
  platform::Locked locked(addressLock_);
  if (!address_.empty()) return false;
  address_ = address;
  return true;
}

void CEthernetPort::ReleaseAddress() {
  platform::Locked locked(addressLock_);
  address_.clear();
}

bool CEthernetPort::IsSameAddress(std::u16string_view address) {
  platform::Locked locked(addressLock_);
  return !address_.empty() && EqualsIgnoreCase(address_, address);
}

// ---- Holding the printer ----

Result CEthernetPort::Lock() {
  CLogFunction trace(NetLog(), id_, u"CEthernetPort::Lock");
  platform::Locked locked(portLock_);
  platform::Locked following(lockStateLock_);
  if (!device_) return trace.Return(Result::Refused);

  const Result result = TakePrinter();
  // A printer that does not answer is taken by the status thread once it does.
  if (result == Result::Success || result == Result::NotAvailable || result == Result::Timeout) {
    return trace.Return(SetState(kKindPort, PORT_STATE_LOCK, kLockHeld, true));
  }
  Unlock();
  return trace.Return(result == Result::HeldByThisHost ? Result::HeldByOtherHost : result);
}

Result CEthernetPort::Unlock() {
  CLogFunction trace(NetLog(), id_, u"CEthernetPort::Unlock");
  platform::Locked locked(portLock_);
  if (!device_) return trace.Return(Result::Refused);

  // Between these two steps the status thread would see a lost connection, and take the printer back for nobody.
  platform::Locked following(lockStateLock_);
  device_->Unlock();
  ClearHold();
  return trace.Return(Result::Success);
}

void CEthernetPort::ProcessLockState() {
  platform::Locked following(lockStateLock_);
  bool dropped = HoldsPrinter() && !connection_->IsConnected() && autoLock_ && !AutoLock();
  if (dropped) AutoUnlock();

  LockOwner owner = LockOwner::Nobody;
  if (device_->GetLockOwner(owner) != Result::Success) return;

  if (HoldsPrinter() && !dropped) {
    dropped = owner == LockOwner::OtherHost || (owner == LockOwner::Nobody && autoLock_ && !AutoLock());
    if (!dropped) return;
    AutoUnlock();
  }
  // The client may have answered the news of a drop with a Lock of its own.
  if (dropped && connection_->IsConnected()) return;
  PublishLockState(owner == LockOwner::Nobody ? kLockFree : kLockOther);
}

// False only when another host has the printer; after any other failure the next status check tries again.
bool CEthernetPort::AutoLock() {
  connection_->StopConnection();
  const Result result = TakePrinter();
  if (result == Result::Success) {
    NetLog().InfoLog(id_, u"AutoLock", nullptr);
    return true;
  }
  connection_->Disconnect();
  return result != Result::HeldByOtherHost;
}

// Every hold is taken here, so that a stream it opens is known as ours when the printer ends it.
Result CEthernetPort::TakePrinter() {
  const Result result = device_->Lock();
  heldStreamUp_ = connection_->IsConnected();
  return result;
}

void CEthernetPort::AutoUnlock() {
  device_->Unlock();
  platform::Unlocked telling(lockStateLock_);
  NotifyValue(PORT_EVENT_LOCK_STATE, kLockDropped);
}

void CEthernetPort::PublishLockState(uint32_t state) {
  if (StateIs(PORT_STATE_LOCK, state)) return;
  if (state == kLockFree) SetState(kKindPort, PORT_STATE_UNSENT, 0, true);
  if (SetState(kKindPort, PORT_STATE_LOCK, state, true) != Result::Success) return;
  platform::Unlocked telling(lockStateLock_);
  NotifyValue(PORT_EVENT_LOCK_STATE, state);
}

// The lock state stays as it is across a suspend: it is the memory that the printer is to be taken again.
void CEthernetPort::OnPowerEvent(bool on) {
  CountedLock::Use use(countedLock_);
  if (!device_) return;
  if (!on) autoLock_ = false;

  platform::Locked following(lockStateLock_);
  if (on) {
    if (HoldsPrinter() && !connection_->IsConnected()) TakePrinter();
    autoLock_ = true;
  } else if (connection_->IsConnected()) {
    device_->Unlock();
    heldStreamUp_ = false;  // it is ours that ended it
  }
}

// ---- Other requests ----

Result CEthernetPort::ResetDevice() {
  CLogFunction trace(NetLog(), id_, u"CEthernetPort::ResetDevice");
  platform::Locked locked(portLock_);
  if (!IsOpen()) return trace.Return(Result::Refused);
  if (!device_ || PrinterIsOff()) return trace.Return(Result::NotAvailable);
  return trace.Return(device_->ResetDevice(kDefaultTimeout));
}

Result CEthernetPort::ExtendFunction(uint32_t kind, uint32_t selector, ByteView command, MutableByteView reply,
                                     uint32_t* replyLength) {
  CLogFunction trace(NetLog(), id_, u"CEthernetPort::ExtendFunction",
                     {LogItem::Number(kind), LogItem::Number(selector), LogItem::Address(command.data()),
                      LogItem::Number64(command.size()), LogItem::Address(reply.data()),
                      LogItem::Number64(reply.size()), LogItem::Out(replyLength)});
  platform::Locked locked(portLock_);
  return trace.Return(selector == kExtendRawDatagram ? SendCommand(command, reply, replyLength) : Result::NotSupported);
}

Result CEthernetPort::SendCommand(ByteView command, MutableByteView reply, uint32_t* replyLength) {
  if (replyLength) *replyLength = 0;
  if (!connection_) return Result::Refused;
  if (!HoldsPrinter()) return Result::NotHeld;
  if (command.size() <= kCommandHeadSize || (reply.data() && !replyLength)) return Result::InvalidArgument;
  if (PrinterIsOff()) return Result::NotAvailable;

  CSharedBuffer answer;
  const Result result = connection_->UdpSendReceive(*ReadLittleEndian<uint16_t>(command, kCommandPortOffset),
                                                    *ReadLittleEndian<uint32_t>(command, kCommandTimeoutOffset),
                                                    command.subspan(kCommandHeadSize), replyLength ? &answer : nullptr);
  if (result == Result::NotAvailable || result == Result::Timeout) return result;
  if (result != Result::Success) return Result::Failure;
  if (!replyLength) return Result::Success;

  *replyLength = static_cast<uint32_t>(answer.size());
  if (!reply.data() || reply.size() < answer.size()) return Result::BufferTooSmall;
  CopyBytes(reply, answer.Bytes());
  return Result::Success;
}

Result CEthernetPort::GetCapability(uint32_t kind, uint32_t selector, uint64_t* bits) {
  CLogFunction trace(NetLog(), id_, u"CEthernetPort::GetCapability",
                     {LogItem::Number(kind), LogItem::Number(selector), LogItem::Out(bits)});
  CountedLock::Use use(countedLock_);
  if (bits) *bits = 0;
  if (!device_) return trace.Return(Result::Refused);
  if (!bits) return trace.Return(Result::InvalidArgument);
  if (selector != kCapabilityBits) return trace.Return(Result::NotSupported);
  *bits = device_->GetCapability();
  return trace.Return(Result::Success);
}

// ---- The base's steps. It takes all but the first two only on an open port, which has its device. ----

Result CEthernetPort::GetState(uint32_t kind, uint32_t key, uint64_t* value, bool force) {
  if (key == PORT_STATE_DEVICE_STATUS && IsOpen()) AwaitFreshStatus(kFreshStatusWait);
  return CCommonPort::GetState(kind, key, value, force);
}

Result CEthernetPort::SetState(uint32_t kind, uint32_t key, uint64_t value, bool force) {
  const Result result = CCommonPort::SetState(kind, key, value, force);
  if (result != Result::Success || key != PORT_STATE_RECEIVE_PAUSED) return result;

  platform::Locked following(lockStateLock_);
  if (connection_->IsConnected()) value == 1 ? connection_->StopReceive() : connection_->StartReceive();
  return Result::Success;
}

void CEthernetPort::CheckStatus(bool force) {
  CCommonPort::CheckStatus(force);
  if (!PrinterIsOff()) ProcessLockState();
}

uint32_t CEthernetPort::CheckDevice() {
  const uint32_t status = device_->UpdateState();
  platform::Locked following(lockStateLock_);  // so that an Unlock is seen whole
  const bool held = HoldsPrinter(), connected = connection_->IsConnected();
  if (status == kStatusPoweredOff) {
    // A printer that loses its power does not end its stream.
    if (held && connected) connection_->StopConnection();
    heldStreamUp_ = false;
    return status;
  }
  // A printer that ended our stream, after a power cut too short for any check to see, lost what it held of our
  // data, and what we sent after took no stream at all. Only the client can send it again, and it learns of the loss
  // only as a printer that was off: so it is off for this one check, and the hold is taken again at the next.
  if (held && !connected && std::exchange(heldStreamUp_, false)) return kStatusPoweredOff;
  if (held && connected) heldStreamUp_ = true;
  return status;
}

Result CEthernetPort::PrepareSend(uint32_t, uint32_t mode) { return device_->PrepareSend(mode, kDefaultTimeout); }

Result CEthernetPort::WriteData(uint32_t, ByteView data, uint32_t& written) {
  written = 0;
  if (StateIs(PORT_STATE_DEVICE_STATUS, kStatusOffline) && StateIs(PORT_STATE_SEND_MODE, 0)) {
    uint64_t fresh = 0;
    GetProperty(kKindPort, PORT_STATE_DEVICE_STATUS, &fresh);
    if (fresh == kStatusOffline) return Result::Success;
    if (fresh == kStatusPoweredOff) return Result::NotAvailable;
  }
  return device_->Write(kChunkTimeout, data, written);
}

Result CEthernetPort::CheckFinishSending(uint32_t& pending) { return device_->CheckFinishSending(pending); }

bool CEthernetPort::ReadData(CSharedBuffer& out) { return device_->Read(out); }

uint32_t CEthernetPort::GetStatusInterval() { return device_->GetPollInterval(); }

uint32_t CEthernetPort::GetReceiveInterval() { return device_->GetReceiveInterval(); }

}  // namespace ulvermon::netio
