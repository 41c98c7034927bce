#include "netio/devices/generic_device.h"

#include <algorithm>

#include "base/format.h"
#include "netio/channels/snmp_codec.h"
#include "platform/clock.h"

namespace ulvermon::netio {
namespace {

constexpr uint32_t kCapabilities = 5;

constexpr std::u16string_view kSysDescr = u"1.3.6.1.2.1.1.1";
// Its rows are named by local address, local port, remote address and remote port.
constexpr std::u16string_view kTcpConnLocalPort = u"1.3.6.1.2.1.6.13.1.3";
constexpr uint16_t kRawDataPort = 9100;

constexpr uint32_t kConfirmDelay = 64;
constexpr uint32_t kConfirmLimit = 10'000;  // an agent may answer from a table that is some seconds old

}  // namespace

uint32_t CNetGenericDevice::GetCapability() const { return kCapabilities; }

uint32_t CNetGenericDevice::UpdateState() {
  const _PORT_ADDRESS_INFO& settings = Settings();
  if (store_.DeviceStatus() != kStatusOnline) {
    for (uint32_t tries = 0; tries < settings.poweroffRetryCount; ++tries) {
      if (QuerySysDescr(settings.poweroffMonitorTimeout) == Result::Success) return Conclude(kStatusOnline);
    }
    return kStatusPoweredOff;
  }

  if (QuerySysDescr(settings.monitorTimeout) == Result::Success) {
    failedPolls_ = 0;
    return kStatusOnline;
  }
  const uint64_t tolerated = uint64_t{settings.wiredOfflineCount} + settings.wiredOffCount;
  return ++failedPolls_ < tolerated ? kStatusOnline : Conclude(kStatusPoweredOff);
}

// Even a refusal shows that the agent is alive.
Result CNetGenericDevice::QuerySysDescr(uint32_t timeout) {
  CSharedBuffer description;
  const Result result = connection_.SnmpSendReceive(timeout, kSysDescr, &description);
  return result == Result::Success || result == Result::Refused ? Result::Success : Result::NotAvailable;
}

Result CNetGenericDevice::QueryTcpConnection(LockOwner& owner, uint32_t timeout) {
  const std::u16string dataPortRows = Format(u"%s.%s.%d", kTcpConnLocalPort, Settings().address, kRawDataPort);
  CSharedBuffer value, firstRow;
  const Result result = connection_.SnmpSendReceive(timeout, dataPortRows, &value, &firstRow);
  if (result == Result::Refused) {
    owner = LockOwner::Nobody;
    return Result::Success;
  }
  if (result != Result::Success) return result;

  const auto ours = GetLocalAddresses();
  if (ours.empty()) return Result::NotAvailable;
  const auto isRemoteEnd = [&](const platform::Ipv4Address& host) {
    const auto hostRows = SnmpEncodeOid(Format(u"%s.%d.%d.%d.%d", dataPortRows, host[0], host[1], host[2], host[3]));
    return SnmpOidInSubtree(firstRow.Bytes(), hostRows.Bytes());
  };
  owner = std::ranges::any_of(ours, isRemoteEnd) ? LockOwner::ThisHost : LockOwner::OtherHost;
  return Result::Success;
}

Result CNetGenericDevice::Lock() {
  platform::Locked locked(deviceLock_);
  if (connection_.IsConnected()) return Result::Success;
  if (store_.DeviceStatus() == kStatusPoweredOff) return Result::NotAvailable;

  LockOwner owner = LockOwner::Nobody;
  if (const Result result = GetLockOwner(owner); result != Result::Success) return result;
  if (owner != LockOwner::Nobody) return RefusalFor(owner);
  return Connect([this] { return ConfirmHold(); });
}

Result CNetGenericDevice::ConfirmHold() {
  const Deadline deadline = platform::DeadlineIn(kConfirmLimit);
  do {
    platform::Delay(kConfirmDelay);
    LockOwner owner = LockOwner::Nobody;
    if (const Result result = GetLockOwner(owner); result != Result::Success) return result;
    if (owner == LockOwner::ThisHost) return Result::Success;
    if (owner == LockOwner::OtherHost) return Result::HeldByOtherHost;
  } while (!deadline.Reached(platform::Ticks()));
  return Result::Timeout;
}

Result CNetGenericDevice::Unlock() {
  connection_.StopReceive();
  return connection_.Disconnect();
}

Result CNetGenericDevice::Write(uint32_t timeout, ByteView data, uint32_t& written) {
  written = 0;
  if (!connection_.IsConnected()) return Result::Success;
  return connection_.Send(timeout, Slice(data, 0, kMaxWrite), &written);
}

bool CNetGenericDevice::Read(CSharedBuffer& out) {
  platform::Locked locked(deviceLock_);
  return connection_.IsConnected() && connection_.ReadReceived(&out);
}

}  // namespace ulvermon::netio
