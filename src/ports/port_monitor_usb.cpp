#include "ports/port_monitor_usb.h"

#include <string_view>
#include <utility>

#include "base/error_codes.h"
#include "base/text.h"
#include "logging/log.h"

namespace ulvermon {
namespace {

using platform::Locked;

constexpr size_t kPortNumberOffset = 3;  // as in "USB001"
constexpr int kMaxWriteCalls = 4;
constexpr CommTimeouts kTimeoutsBelow{.readInterval = 1, .readTotalConstant = 32, .writeTotalConstant = 1000};

// The bits of the port status.
constexpr uint16_t kNotError = 0x08;
constexpr uint16_t kSelected = 0x10;
constexpr uint16_t kPaperEmpty = 0x20;

// The device of the port whose number follows the first three characters of its name. A search of the system's
// devices, which takes as long as the system makes it.
std::optional<std::u16string> DevicePathOf(std::u16string_view portName) {
  if (portName.size() <= kPortNumberOffset) return std::nullopt;
  return FindUsbDevicePath(static_cast<uint32_t>(ParseInt(portName.substr(kPortNumberOffset)).value));
}

}  // namespace

CPortMonitorUSB::~CPortMonitorUSB() { Shutdown(); }

bool CPortMonitorUSB::Open(const std::u16string& portName) {
  CLogFrontUser logUser;
  Locked locked(deviceLock_);
  if (port_) return true;
  auto below = PortBelow(portName);
  if (!below->CanOpen()) return false;
  if (below->Open()) {
    below->SetPortTimeOuts(kTimeoutsBelow);
    port_ = std::move(below);
  }
  open_ = port_ != nullptr;

  // The port is open even without its printer, which may come later.
  const std::u16string path = GetDeviceName().value_or(u"");
  WriteLog(kLogDetail, u"--,,,CPortMonitorUSB::Open,USBPort,%s", Verbatim(path));
  if (!path.empty()) io_.Open(path);
  return open_;
}

bool CPortMonitorUSB::Close() {
  Locked locked(deviceLock_);
  if (!open_.exchange(false)) return true;
  port_.reset();
  io_.Close();
  return true;
}

PortIoResult CPortMonitorUSB::Write(ByteView data, uint32_t) {
  if (!open_) return {error::kInvalidHandle};
  uint32_t total = 0;
  for (int call = 0; call < kMaxWriteCalls; ++call) {
    const auto received = io_.Write(Slice(data, total));
    total += received.value_or(0);
    if (!received || total == data.size()) break;
  }
  return {error::kSuccess, total};
}

PortIoResult CPortMonitorUSB::Read(MutableByteView buffer) {
  if (!open_) return {error::kInvalidHandle};
  return {error::kSuccess, io_.Read(buffer, ClosingSignal())};
}

PowerState CPortMonitorUSB::GetPowerState() {
  Locked locked(deviceLock_);
  if (!port_ || !port_->TakesRequests()) return PowerState::PowerOff;
  auto status = io_.GetPortStatus(ClosingSignal());
  if (!status && !ClosingSignal().IsSet()) status = ReopenAndGetStatus();
  if (!status) return PowerState::PowerOff;

  if (std::exchange(lastPortStatus_, status) != status) {
    CLogFrontUser logUser;
    WriteLog(kLogDetail, u"--,,,CPortMonitorUSB::GetPowerState,PortStatus,%d", *status);
  }
  if (!(*status & kSelected)) return PowerState::PowerOff;
  return (*status & kPaperEmpty) || !(*status & kNotError) ? PowerState::Offline : PowerState::Ready;
}

std::optional<uint16_t> CPortMonitorUSB::ReopenAndGetStatus() {
  io_.Close();
  const auto path = GetDeviceName();
  if (!path || !io_.Open(*path)) return std::nullopt;
  const auto status = io_.GetPortStatus(ClosingSignal());
  if (status) {
    CLogFrontUser logUser;
    WriteLog(kLogDetail, u"--,,,CPortMonitorUSB::GetPowerState,USBPort,%s", Verbatim(*path));
  }
  return status;
}

std::optional<std::u16string> CPortMonitorUSB::GetDeviceName() const { return DevicePathOf(PortName()); }

CPortMonitor::DeviceNameQuestion CPortMonitorUSB::DeviceNameApart() const {
  return [portName = PortName()] { return DevicePathOf(portName); };
}

}  // namespace ulvermon
