#include "ports/port_monitor_tcp.h"

#include <utility>

#include "base/error_codes.h"
#include "base/format.h"
#include "base/power_report.h"
#include "base/text.h"
#include "platform/clock.h"
#include "platform/spooler.h"
#include "ports/network_connection.h"
#include "ports/port_settings.h"
#include "ports/service_config.h"

namespace ulvermon {
namespace {

using AddressInfo = netio::_PORT_ADDRESS_INFO;
using platform::Locked;

constexpr uint32_t kAddressAnswerSize = 260;
constexpr uint32_t kWatchInterval = 1000;
constexpr uint32_t kLockRetryInterval = 100;
constexpr uint32_t kSendKind = 0;

// The network library's device status as a power state. One that it should never give stays as it came, so that the
// status events report it as unknown.
PowerState PowerStateOf(uint32_t deviceStatus) {
  switch (deviceStatus) {
    case netio::kStatusOnline:
      return PowerState::Ready;
    case netio::kStatusOffline:
      return PowerState::Offline;
    case netio::kStatusPoweredOff:
      return PowerState::PowerOff;
    default:
      return PowerState{deviceStatus};
  }
}

struct MonitoringSetting {
  const char16_t* name;
  uint32_t AddressInfo::*field;  // which also brings its default
  uint32_t serviceId;
};

constexpr MonitoringSetting kMonitoringSettings[] = {
    {u"MonitorInterval", &AddressInfo::monitorInterval, service_config::kMonitorInterval},
    {u"MonitorTimeout", &AddressInfo::monitorTimeout, service_config::kMonitorTimeout},
    {u"PoweroffMonitorInterval", &AddressInfo::poweroffMonitorInterval, service_config::kPoweroffMonitorInterval},
    {u"PoweroffRetryCount", &AddressInfo::poweroffRetryCount, service_config::kPoweroffRetryCount},
    {u"PoweroffMonitorTimeout", &AddressInfo::poweroffMonitorTimeout, service_config::kPoweroffMonitorTimeout},
    {u"WiredOffCount", &AddressInfo::wiredOffCount, service_config::kWiredOffCount},
    {u"WiredOfflineCount", &AddressInfo::wiredOfflineCount, service_config::kWiredOfflineCount},
    {u"WirelessOffCount", &AddressInfo::wirelessOffCount, service_config::kWirelessOffCount},
    {u"WirelessOfflineCount", &AddressInfo::wirelessOfflineCount, service_config::kWirelessOfflineCount},
};

void ReadSnmpSettings(const PortSettingsKey& key, AddressInfo& info) {
  constexpr char16_t kCommunity[] = u"SnmpCommunity";
  auto community = ReadPortSettingText(key, kCommunity);
  if (!community) community = ReadPortSettingText({key.monitorKey}, kCommunity);
  if (community) info.snmpCommunity = std::move(*community);
  info.enterpriseNumber = ReadPortSettingNumber(key, u"SnmpEnterprise").value_or(info.enterpriseNumber);
}

}  // namespace

std::optional<std::u16string> GetTcpPortAddress(std::u16string_view portName) {
  const auto channel = platform::Printer::Open(Format(u",XcvPort %s", portName), platform::PrinterAccess::Default);
  if (!channel) return std::nullopt;
  return channel->QueryPortText(u"IPAddress", kAddressAnswerSize);
}

CPortMonitorTCP::CPortMonitorTCP() = default;

CPortMonitor::DeviceNameQuestion CPortMonitorTCP::DeviceNameApart() const {
  return [portName = PortName()] { return GetTcpPortAddress(portName); };
}

CPortMonitorTCP::~CPortMonitorTCP() {
  Shutdown();
  watchThread_.Stop();
  Disconnect();
}

bool CPortMonitorTCP::Open(const std::u16string& portName) {
  Locked locked(objectLock_);
  if (openCount_ == 0) {
    auto address = GetTcpPortAddress(portName);
    if (!address) return false;
    address_ = std::move(*address);
    holdCount_ = 0;
    SetLocked(false);
    if (!Connect()) return false;
    // Without this thread the port still works, at the address that it has now.
    (void)watchThread_.Start("address watch", [this] { WatchThread(); });
  }
  ++openCount_;
  return true;
}

bool CPortMonitorTCP::Close() {
  Locked locked(objectLock_);
  if (openCount_ == 0 || --openCount_ != 0) return true;
  watchThread_.Stop();
  Disconnect();
  return true;
}

AddressInfo CPortMonitorTCP::ReadMonitoringSettings() const {
  const PortSettingsKey key{MonitorKeyPath(), PortName()};
  AddressInfo info;
  for (const MonitoringSetting& setting : kMonitoringSettings) {
    if (const auto value = ReadPortSettingNumber(key, setting.name)) info.*setting.field = *value;
  }
  return info;
}

bool CPortMonitorTCP::IsConnected() {
  Locked locked(connectionLock_);
  return connection_ != nullptr;
}

bool CPortMonitorTCP::Connect() {
  if (IsConnected()) return true;
  AddressInfo info = ReadMonitoringSettings();
  ReadSnmpSettings({MonitorKeyPath(), PortName()}, info);
  info.address = address_;
  auto connection = NetworkConnection::Open(*this, {.deviceKind = netio::kDeviceKindQX, .addressInfo = info});

  Locked locked(connectionLock_);
  connection_ = std::move(connection);
  return connection_ != nullptr;
}

void CPortMonitorTCP::Disconnect() {
  std::unique_ptr<NetworkConnection> leaving;  // destroyed after the lock is released
  Locked locked(connectionLock_);
  leaving = std::move(connection_);
}

// In one step, so that no job can take hold of a connection that is about to go.
bool CPortMonitorTCP::DisconnectUnlessHeld() {
  std::unique_ptr<NetworkConnection> leaving;
  Locked locked(connectionLock_);
  if (holdCount_ != 0) return false;
  leaving = std::move(connection_);
  return true;
}

void CPortMonitorTCP::WatchThread() {
  bool connected = true;
  while (!watchThread_.StopSignal().Wait(kWatchInterval)) {
    if (holdCount_ != 0) {
      RetakeDroppedHold();
      continue;
    }
    if (!connected) connected = Connect();

    auto address = GetTcpPortAddress(PortName());
    if (!address || EqualsIgnoreCase(*address, address_) || !DisconnectUnlessHeld()) continue;
    address_ = std::move(*address);
    connected = Connect();
  }
}

// Once the job has been told that the printer went off, which halts it so that it resends its unconfirmed page: the
// other host may have cut that short. A job that is deleted meanwhile ends the hold, and with it these attempts.
void CPortMonitorTCP::RetakeDroppedHold() {
  if (!HoldDropped() || LastPowerState() != PowerState::PowerOff) return;
  Locked locked(connectionLock_);
  if (!HoldDropped() || !connection_) return;
  if (connection_->port().Lock() == netio::Result::Success) SetLocked(true);
}

PowerState CPortMonitorTCP::GetPowerState() { return HoldDropped() ? PowerState::PowerOff : status_.load(); }

uint32_t CPortMonitorTCP::Lock(uint32_t timeout) {
  if (!IsConnected()) return error::kTimeout;
  const Deadline deadline = platform::DeadlineIn(timeout);
  while (!TryLock()) {
    if (deadline.Reached(platform::Ticks())) return error::kTimeout;
    platform::Delay(kLockRetryInterval);
  }
  return error::kSuccess;
}

bool CPortMonitorTCP::TryLock() {
  Locked locked(connectionLock_);
  if (!connection_ || connection_->port().Lock() != netio::Result::Success) return false;
  SetLocked(true);  // first, or the hold would look dropped for a moment
  ++holdCount_;
  return true;
}

uint32_t CPortMonitorTCP::Unlock() {
  Locked locked(connectionLock_);
  if (!connection_) return error::kSuccess;
  connection_->port().Unlock();
  if (holdCount_ != 0 && --holdCount_ == 0) SetLocked(false);
  return error::kSuccess;
}

PortIoResult CPortMonitorTCP::Write(ByteView data, uint32_t timeout) {
  Locked locked(connectionLock_);
  if (!connection_) return {error::kTimeout};
  uint32_t written = 0;
  connection_->port().Send(kSendKind, timeout, data, &written);
  return PortIoResult::Moved(written, data.size());
}

uint32_t CPortMonitorTCP::OnEvent(uint32_t code, uint32_t flag, const uint32_t* value, ByteView data) {
  switch (code) {
    case netio::PORT_EVENT_RECEIVE_DATA:
      if (!data.empty()) DispatchRead(data);
      break;
    case netio::PORT_EVENT_STATUS:
      if (value) status_ = PowerStateOf(*value);
      break;
    case netio::PORT_EVENT_LOCK_STATE:
      if (flag == 1 && value && *value == netio::kLockDropped) SetLocked(false);
      break;
    default:
      break;
  }
  return 0;
}

ServiceSettings CPortMonitorTCP::ExportSettings() const {
  const AddressInfo info = ReadMonitoringSettings();
  ServiceSettings exported;
  for (const MonitoringSetting& setting : kMonitoringSettings)
    exported.emplace_back(setting.serviceId, info.*setting.field);
  return exported;
}

}  // namespace ulvermon
