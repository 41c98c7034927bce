#include "netio/common_port.h"

#include <algorithm>
#include <new>
#include <utility>

#include "base/scope_exit.h"
#include "netio/log_function.h"
#include "netio/shared_buffer.h"
#include "platform/clock.h"

namespace ulvermon::netio {
namespace {

using platform::DeadlineIn;
using platform::Ticks;

constexpr uint32_t kDefaultSendLimit = 5000;
constexpr uint32_t kSendRetryDelay = 1;
constexpr uint32_t kOfflineSettleTime = 50;

uint32_t SendLimit(uint32_t timeout) {
  if (timeout == kDefaultTimeout) return kDefaultSendLimit;
  return timeout == kNoSendLimit ? kInfinite : timeout;
}

}  // namespace

CCommonPort::CCommonPort(IPortEventSink* sink, std::unique_ptr<CPortStateStore> store)
    : store_(std::move(store)), sink_(sink) {}

CCommonPort::~CCommonPort() { countedLock_.WaitUntilUnused(); }

uint32_t CCommonPort::ForwardNotify(uint32_t code, uint32_t flag, const uint32_t* value, ByteView data) {
  try {
    return sink_ ? sink_->OnEvent(code, flag, value, data) : 0;
  } catch (...) {
    return 0;  // the client's trouble with one event must not end the thread that brings the next
  }
}

// ---- State ----

Result CCommonPort::Lock() {
  CLogFunction trace(NetLog(), id_, u"CCommonPort::Lock");
  platform::Locked locked(portLock_);
  return trace.Return(SetState(kKindPort, PORT_STATE_LOCK, kLockHeld, true));
}

Result CCommonPort::Unlock() {
  CLogFunction trace(NetLog(), id_, u"CCommonPort::Unlock");
  platform::Locked locked(portLock_);
  if (!IsOpen()) return trace.Return(Result::Refused);
  ClearHold();
  return trace.Return(Result::Success);
}

void CCommonPort::ClearHold() {
  for (uint32_t key : {PORT_STATE_LOCK, PORT_STATE_SEND_MODE, PORT_STATE_RECEIVE_PAUSED, PORT_STATE_STATUS_PAUSED}) {
    SetState(kKindPort, key, 0, true);
  }
}

Result CCommonPort::GetProperty(uint32_t kind, uint32_t key, uint64_t* value) {
  CLogFunction trace(NetLog(), id_, u"CCommonPort::GetProperty",
                     {LogItem::Number(kind), LogItem::Number(key), LogItem::Out(value)});
  CountedLock::Use use(countedLock_);
  return trace.Return(GetState(kind, key, value, false));
}

Result CCommonPort::SetProperty(uint32_t kind, uint32_t key, uint64_t value) {
  CLogFunction trace(NetLog(), id_, u"CCommonPort::SetProperty",
                     {LogItem::Number(kind), LogItem::Number(key), LogItem::Number64(value)});
  platform::Locked locked(portLock_);
  return trace.Return(HoldsPrinter() ? SetState(kind, key, value, false) : Result::NotHeld);
}

Result CCommonPort::GetState(uint32_t kind, uint32_t key, uint64_t* value, bool force) {
  if (value) *value = 0;
  return IsOpen() ? store_->GetValue(kind, key, value, force) : Result::Refused;
}

Result CCommonPort::SetState(uint32_t kind, uint32_t key, uint64_t value, bool force) {
  if (!IsOpen()) return Result::Refused;
  const Result result = store_->SetValue(kind, key, value, force);
  if (key == PORT_STATE_STATUS_PAUSED && value == 1) statusIdle_.Wait(kInfinite);
  if (key == PORT_STATE_RECEIVE_PAUSED && value == 1) receiveIdle_.Wait(kInfinite);
  return result;
}

// ---- Sending ----

Result CCommonPort::Send(uint32_t kind, uint32_t timeout, ByteView data, uint32_t* written) {
  const auto length = static_cast<uint32_t>(data.size());
  CLogFunction trace(NetLog(), id_, u"CCommonPort::Send",
                     {LogItem::Number(kind), LogItem::Number(timeout), LogItem::Address(data.data()),
                      LogItem::Number(length), LogItem::Out(written)});
  platform::Locked locked(portLock_);
  cancel_.Clear();
  if (!IsOpen()) return trace.Return(Result::Refused);
  if (!HoldsPrinter()) return trace.Return(Result::NotHeld);
  if (!written || !data.data() || length != data.size()) return trace.Return(Result::InvalidArgument);
  if (PrinterIsOff()) {
    *written = 0;
    return trace.Return(Result::NotAvailable);
  }

  const uint32_t limit = SendLimit(timeout);
  if (const Result prepared = PrepareWithin(kind, limit); prepared != Result::Success) return trace.Return(prepared);

  uint32_t total = 0;
  Result result = WriteAll(kind, limit, data, total);
  uint32_t pending = 0;
  if (const Result finished = CheckFinishSending(pending); finished != Result::Success) result = finished;
  *written = total;
  if (total > 0 && SetState(kKindPort, PORT_STATE_UNSENT, length - total, true) != Result::Success) {
    result = Result::Failure;
  }
  return trace.Return(result);
}

Result CCommonPort::PrepareWithin(uint32_t kind, uint32_t limit) {
  const Deadline deadline = DeadlineIn(limit);
  uint64_t mode = 0;
  // A device without a send mode has nothing to prepare.
  if (GetState(kKindPort, PORT_STATE_SEND_MODE, &mode, false) != Result::Success) return Result::Success;

  while (PrepareSend(kind, static_cast<uint32_t>(mode)) != Result::Success) {
    if (deadline.Reached(Ticks())) return Result::Timeout;
    if (cancel_.IsSet()) return Result::Cancelled;
    if (PrinterIsOff()) return Result::NotAvailable;
    if (!HoldsPrinter()) return Result::NotHeld;
    platform::Delay(kSendRetryDelay);
  }
  return Result::Success;
}

Result CCommonPort::WriteAll(uint32_t kind, uint32_t limit, ByteView data, uint32_t& total) {
  Deadline stalled = DeadlineIn(limit);
  while (total < data.size()) {
    uint32_t chunk = 0;
    const Result result = WriteData(kind, data.subspan(total), chunk);
    total += chunk;
    if (result != Result::Success && result != Result::Timeout) return result;
    if (total == data.size()) break;

    if (PrinterIsOff()) return Result::NotAvailable;
    if (!HoldsPrinter()) return Result::NotHeld;
    if (chunk > 0) {
      stalled = DeadlineIn(limit);
    } else if (stalled.Reached(Ticks())) {
      return Result::Timeout;
    }
    if (cancel_.IsSet()) return Result::Cancelled;
    if (chunk == 0) platform::Delay(kSendRetryDelay);
  }
  return Result::Success;
}

Result CCommonPort::CancelOperation() {
  CLogFunction trace(NetLog(), id_, u"CCommonPort::CancelOperation");
  CountedLock::Use use(countedLock_);
  if (!IsOpen()) return trace.Return(Result::Refused);
  if (!HoldsPrinter()) return trace.Return(Result::NotHeld);
  cancel_.Set();
  return trace.Return(Result::Success);
}

// ---- The status thread ----

bool CCommonPort::StartMonitor() {
  if (statusThread_.IsRunning() || statusThread_.Start("network port status", [this] { StatusThread(); })) return true;
  NetLog().APILog(id_, u"beginthreadex", kCallFailed, statusThread_.StartError(), u"CCommonPort::StartMonitor");
  return false;
}

void CCommonPort::StopMonitor() {
  statusThread_.Set(true);
  statusThread_.Wait(kInfinite);
}

void CCommonPort::AwaitFreshStatus(uint32_t ms) {
  statusDone_.Reset();
  statusTrigger_.Set();
  statusDone_.Wait(ms);
}

void CCommonPort::StatusThread() {
  constexpr std::u16string_view kName = u"CCommonPort::StatusThread";
  constexpr size_t kStop = 0, kTrigger = 1, kData = 2;
  NetLog().ThreadLog(id_, kName, false);
  offlineCountsAt_.reset();

  Deadline nextStatus = DeadlineIn(0);
  Deadline nextReceive = DeadlineIn(0);
  for (std::optional<size_t> woke; woke != kStop;) {
    if (woke == kTrigger || nextStatus.Reached(Ticks())) {
      RunStatusCycle();
      nextStatus = DeadlineIn(GetStatusInterval());
    }
    if (woke == kData) dataQueued_.Reset();
    if (woke == kData || nextReceive.Reached(Ticks())) {
      nextReceive = DeadlineIn(RunReceiveCycle() ? 0 : GetReceiveInterval());
    }
    const uint32_t now = Ticks();
    woke = platform::WaitAny({&statusThread_.StopSignal(), statusTrigger_.GetHandle(), dataQueued_.GetHandle()},
                             std::min(nextStatus.Remaining(now), nextReceive.Remaining(now)));
  }
  NetLog().ThreadLog(id_, kName, true);
}

void CCommonPort::RunStatusCycle() {
  statusIdle_.Reset();
  try {
    if (StateIs(PORT_STATE_STATUS_PAUSED, 0)) CheckStatus(false);
  } catch (const std::bad_alloc&) {
    // The next cycle tries again.
  }
  statusIdle_.Set();
  statusTrigger_.Reset();
  statusDone_.Set();
}

bool CCommonPort::RunReceiveCycle() {
  receiveIdle_.Reset();
  ScopeExit idle([this] { receiveIdle_.Set(); });
  try {
    return StateIs(PORT_STATE_RECEIVE_PAUSED, 0) && !PrinterIsOff() && DeliverReceivedData();
  } catch (const std::bad_alloc&) {
    return false;
  }
}

bool CCommonPort::DeliverReceivedData() {
  CSharedBuffer received;
  const bool taken = ReadData(received);
  if (!received.empty()) {
    receiveIdle_.Set();
    ForwardNotify(PORT_EVENT_RECEIVE_DATA, 0, nullptr, received.Bytes());
  }
  return taken;
}

void CCommonPort::CheckStatus(bool force) {
  const uint32_t status = CheckDevice();
  statusIdle_.Set();
  if (!force && (StateIs(PORT_STATE_DEVICE_STATUS, status) || !HasSettled(status))) return;
  if (SetState(kKindPort, PORT_STATE_DEVICE_STATUS, status, true) != Result::Success) return;
  NotifyValue(PORT_EVENT_STATUS, status);
}

// A printer is busy for an instant now and then, so offline counts only when it is read again a while later.
bool CCommonPort::HasSettled(uint32_t status) {
  if (status == kStatusOnline || status == kStatusPoweredOff) {
    offlineCountsAt_.reset();
    return true;
  }
  if (!offlineCountsAt_) offlineCountsAt_ = DeadlineIn(kOfflineSettleTime);
  return offlineCountsAt_->Reached(Ticks());
}

}  // namespace ulvermon::netio
