#include "ports/port_monitor_com.h"

#include <algorithm>
#include <utility>

#include "base/text.h"
#include "logging/log.h"
#include "platform/dos_device.h"
#include "ports/port_name.h"
#include "ports/port_settings.h"
#include "ports/service_config.h"

namespace ulvermon {
namespace {

using platform::Locked;
using platform::SerialDevice;

constexpr char16_t kPortsKey[] = u"SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\Ports";
constexpr char16_t kDosNamePrefix[] = u"NON_SPOOLED_";
constexpr char16_t kSpoolerPipePrefix[] = u"\\Device\\NamedPipe\\Spooler\\";
constexpr char16_t kDevicePathPrefix[] = u"\\\\.\\";

constexpr uint32_t kSettingsInterval = 1000;
constexpr uint32_t kInitialWriteTimeout = 1000;
constexpr uint32_t kReadTimeout = 50;
constexpr uint32_t kReadGapAtOneBaud = 24'000;  // a silence of 24 bits ends a read

// The fields of a settings text, as in "9600,n,8,1,x".
enum Field : size_t { kBaudField, kParityField, kDataBitsField, kStopBitsField, kFlowField };

// The same in the service's terms.
constexpr uint32_t kServiceBaudRates[] = {1200, 2400, 4800, 9600, 19200, 38400, 57600, 115200};
constexpr uint32_t kNoParity = 0;
constexpr uint32_t kOddParity = 1;
constexpr uint32_t kEvenParity = 2;
constexpr uint32_t kServiceDataBits = 8;
constexpr uint32_t kDefaultFlow = 0;
constexpr uint32_t kXonXoffFlow = 2;

uint32_t ServiceBaudRate(std::u16string_view field) {
  const auto wanted = static_cast<uint32_t>(ParseInt(field).value);
  return *std::lower_bound(std::begin(kServiceBaudRates), std::end(kServiceBaudRates) - 1, wanted);
}

uint32_t ServiceParity(std::u16string_view field) {
  if (field.starts_with(u'e')) return kEvenParity;
  return field.starts_with(u'o') ? kOddParity : kNoParity;
}

std::u16string PrivateDosName(std::u16string_view portName) { return kDosNamePrefix + DeviceNameOf(portName); }

// Where the port's DOS name leads, were it not for the spooler.
std::optional<std::u16string> FindDeviceTarget(std::u16string_view portName) {
  const std::u16string deviceName = DeviceNameOf(portName);
  const auto targets = platform::DosDeviceTargets(deviceName);
  if (!targets) return std::nullopt;
  const std::u16string spoolerPipe = kSpoolerPipePrefix + deviceName;
  for (const std::u16string& target : *targets) {
    if (!EqualsIgnoreCase(target, spoolerPipe)) return target;
  }
  return std::nullopt;
}

PowerState StateOfLine(bool up) { return up ? PowerState::Ready : PowerState::LineDown; }

}  // namespace

bool CPortMonitorCOM::Open(const std::u16string& portName) {
  if (device_.IsOpen()) return true;
  const auto target = FindDeviceTarget(portName);
  if (!target) return false;

  openedPortName_ = portName;
  const std::u16string dosName = PrivateDosName(portName);
  RemoveDosName();  // a spooler that crashed may have left one
  platform::AddDosDevice(dosName, *target);
  if (!device_.Install(SerialDevice::Open(kDevicePathPrefix + dosName))) {
    RemoveDosName();
    return false;
  }

  {
    Locked locked(settingsLock_);
    lockCount_ = 0;
    SetupComm();
  }
  SetTimeouts(kInitialWriteTimeout);
  device_.Use()->MarkEndOfFile();
  // Without this thread the port still works, with the settings that it has now.
  (void)settingsThread_.Start("serial settings", [this] { SettingsThread(); });
  return true;
}

bool CPortMonitorCOM::Close() {
  if (!device_.IsOpen()) return true;
  settingsThread_.Stop();
  device_.Close();
  RemoveDosName();
  return true;
}

void CPortMonitorCOM::RemoveDosName() { platform::RemoveDosDevice(PrivateDosName(openedPortName_)); }

uint32_t CPortMonitorCOM::Lock(uint32_t timeout) {
  Locked locked(settingsLock_);
  ++lockCount_;
  return CPortMonitor::Lock(timeout);
}

uint32_t CPortMonitorCOM::Unlock() {
  Locked locked(settingsLock_);
  if (lockCount_ != 0) --lockCount_;
  return CPortMonitor::Unlock();
}

void CPortMonitorCOM::SettingsThread() {
  while (!settingsThread_.StopSignal().Wait(kSettingsInterval)) {
    Locked locked(settingsLock_);
    if (lockCount_ == 0) SetupComm();
  }
}

void CPortMonitorCOM::SetupComm() {
  const auto device = device_.Use();
  if (!device) return;
  auto settings = ReadRegistryText(kPortsKey, openedPortName_);
  if (!settings || EqualsIgnoreCase(*settings, appliedSettings_)) return;

  if (auto state = device->State()) {
    platform::ParseSerialSettings(*settings, *state);
    // A hardware handshake asks for both lines; the printer signals on DSR alone.
    if (!state->xonXoffFlow && state->dsrFlow) state->ctsFlow = false;
    device->SetState(*state);
  }
  appliedSettings_ = std::move(*settings);
}

void CPortMonitorCOM::SetTimeouts(uint32_t writeTimeout) {
  const auto device = device_.Use();
  if (!device) return;
  const auto state = device->State();
  if (!state) return;
  const uint32_t gap = state->baudRate == 0 ? 0 : kReadGapAtOneBaud / state->baudRate;
  device->SetTimeouts({.readInterval = gap + 1, .readTotalConstant = kReadTimeout, .writeTotalConstant = writeTimeout});
}

PortIoResult CPortMonitorCOM::Write(ByteView data, uint32_t timeout) {
  SetTimeouts(timeout);
  const auto device = device_.Use();
  if (!device) return {};
  return PortIoResult::Moved(device->Write(data, {&device.Recalled()}).count, data.size());
}

PortIoResult CPortMonitorCOM::Read(MutableByteView buffer) {
  const auto device = device_.Use();
  if (!device) return {};
  return PortIoResult::Moved(device->Read(buffer, {&device.Recalled(), &ClosingSignal()}).count, buffer.size());
}

std::optional<CPortMonitorCOM::Lines> CPortMonitorCOM::GetFlowState(SerialDevice& device) {
  device.ClearErrors();
  const auto status = device.ModemStatus();
  if (!status) return std::nullopt;
  if (std::exchange(lastModemStatus_, status) != status) {
    CLogFrontUser logUser;
    WriteLog(kLogDetail, u"--,,,CPortMonitorCOM::GetFlowState,DSRCTS:%x", *status);
  }
  return Lines{.dsr = (*status & platform::modem_status::kDsr) != 0,
               .cts = (*status & platform::modem_status::kCts) != 0};
}

PowerState CPortMonitorCOM::GetPowerState() {
  const auto device = device_.Use();
  if (!device) return PowerState::PowerOff;
  Locked locked(linesLock_);
  const auto state = device->State();
  if (state && state->xonXoffFlow) return GetXonXoffPowerState(*device);

  const bool watchCts = state && state->ctsFlow && !state->dsrFlow;
  const auto lines = GetFlowState(*device);
  lastLineState_ = lines ? StateOfLine(watchCts ? lines->cts : lines->dsr) : PowerState::PowerOff;
  return lastLineState_;
}

// Such a cable may carry no modem lines at all, so they count only once one of them has been seen up.
PowerState CPortMonitorCOM::GetXonXoffPowerState(SerialDevice& device) {
  const auto lines = GetFlowState(device);
  const PowerState lineState = lines ? StateOfLine(lines->dsr || lines->cts) : PowerState::PowerOff;
  if (lineState == PowerState::Ready) linesSeen_ = true;
  if (linesSeen_) {
    const bool wasUp = std::exchange(lastLineState_, lineState) == PowerState::Ready;
    if (wasUp && lineState == PowerState::LineDown) return PowerState::PowerOff;
  }

  if (const auto held = device.ClearErrors()) heldByXoff_ = held;
  if (heldByXoff_ == false) return PowerState::Ready;
  return linesSeen_ ? PowerState::Offline : PowerState::LineDown;
}

ServiceSettings CPortMonitorCOM::ExportSettings() const {
  const auto settings = ReadRegistryText(kPortsKey, PortName());
  if (!settings || settings->empty()) return {};
  const auto fields = Split(*settings, u',');
  const auto has = [&](Field field) { return field < fields.size(); };
  ServiceSettings exported;
  const auto set = [&](uint32_t id, uint32_t value) { exported.emplace_back(id, value); };

  set(service_config::kBaudRate, ServiceBaudRate(fields[kBaudField]));
  if (!has(kParityField)) return exported;
  set(service_config::kParity, ServiceParity(fields[kParityField]));
  set(service_config::kDataBits, kServiceDataBits);
  if (!has(kDataBitsField)) return exported;
  set(service_config::kStopBits, has(kStopBitsField) && ParseInt(fields[kStopBitsField]).value == 2 ? 2 : 1);
  if (!has(kFlowField)) return exported;
  set(service_config::kFlowControl, fields[kFlowField].starts_with(u'x') ? kXonXoffFlow : kDefaultFlow);
  return exported;
}

}  // namespace ulvermon
