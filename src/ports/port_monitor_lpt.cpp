#include "ports/port_monitor_lpt.h"

#include <utility>

#include "base/error_codes.h"
#include "platform/serial_device.h"

namespace ulvermon {
namespace {

// The parallel driver's controls.
constexpr uint32_t kQueryInformation = 0x160004;
constexpr uint32_t kGetMode = 0x160014;
constexpr uint32_t kNegotiateMode = 0x160018;

struct ModeMasks {
  uint16_t read = 0;
  uint16_t write = 0;
};

constexpr uint16_t kNoReadMode = 0;
constexpr uint16_t kNibbleReadMode = 4;
constexpr uint16_t kCompatibleWriteModes = 3;

// The bits of its status byte.
constexpr uint8_t kOffLine = 0x08;
constexpr uint8_t kPowerOff = 0x10;
constexpr uint8_t kNotConnected = 0x20;
constexpr uint8_t kBusy = 0x40;

constexpr CommTimeouts kTimeouts{.readInterval = 1, .readTotalConstant = 32, .writeTotalConstant = 2000};

}  // namespace

bool CPortMonitorLPT::Open(const std::u16string& portName) {
  if (port_.IsOpen()) return true;
  auto port = PortBelow(portName);
  if (!port->Open()) return false;
  if (platform::IsCommHandle(port->PortHandle())) platform::SetCommHandleTimeouts(port->PortHandle(), kTimeouts);
  writeMode_ = QueryWriteMode(*port);
  return port_.Install(std::move(port));
}

bool CPortMonitorLPT::Close() {
  port_.Close();
  return true;
}

bool CPortMonitorLPT::StartDocPort(const char16_t* printerName, uint32_t jobId, uint32_t level, const void* docInfo) {
  const auto port = port_.Use();
  return port && port->StartDocPort({printerName, jobId, level, docInfo}).yes;
}

bool CPortMonitorLPT::EndDocPort() {
  const auto port = port_.Use();
  return port && port->EndDocPort().yes;
}

PortIoResult CPortMonitorLPT::Write(ByteView data, uint32_t) {
  const auto port = port_.Use();
  uint32_t written = 0;
  if (!port || !port->WritePort(data, written).reached) return {error::kInvalidHandle};
  return PortIoResult::Moved(written, data.size());
}

PortIoResult CPortMonitorLPT::Read(MutableByteView buffer) {
  const auto port = port_.Use();
  uint32_t read = 0;
  if (!port || !port->ReadPort(buffer, read).reached) return {error::kInvalidHandle};
  return PortIoResult::Moved(read, buffer.size());
}

PowerState CPortMonitorLPT::GetPowerState() {
  const auto port = port_.Use();
  if (!port) return PowerState::PowerOff;
  Negotiate(*port);
  uint8_t status = 0;
  if (!Control(*port, kQueryInformation, {}, MutableImageOf(status)) || status & kPowerOff) return PowerState::PowerOff;
  return status & (kOffLine | kNotConnected | kBusy) ? PowerState::Offline : PowerState::Ready;
}

bool CPortMonitorLPT::Control(const CNextPortMonitor& port, uint32_t code, ByteView in, MutableByteView out) const {
  uint32_t returned = 0;
  return port.GetPrinterDataFromPort(code, in, out.data(), static_cast<uint32_t>(out.size()), returned).yes;
}

uint16_t CPortMonitorLPT::QueryWriteMode(const CNextPortMonitor& port) const {
  ModeMasks modes;
  if (!Control(port, kGetMode, {}, MutableImageOf(modes))) return kDefaultWriteMode;
  const uint16_t usable = modes.write & kCompatibleWriteModes;
  return usable != 0 ? usable : kDefaultWriteMode;
}

void CPortMonitorLPT::Negotiate(const CNextPortMonitor& port) const {
  for (uint16_t readMode : {kNoReadMode, kNibbleReadMode}) {
    ModeMasks modes{readMode, writeMode_};
    if (!Control(port, kNegotiateMode, ImageOf(modes), MutableImageOf(modes))) return;
  }
}

}  // namespace ulvermon
