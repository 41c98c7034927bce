#include "ports/usb_print_io.h"

#include <algorithm>
#include <array>

#include "base/error_codes.h"
#include "base/format.h"
#include "base/text.h"
#include "platform/clock.h"
#include "ports/port_monitor.h"
#include "ports/port_settings.h"

namespace ulvermon {
namespace {

using platform::Transfer;
using platform::UsbControl;
using platform::UsbDevice;

constexpr char16_t kParametersKeyFormat[] =
    u"SYSTEM\\CurrentControlSet\\Control\\DeviceClasses\\{28d78fad-5a12-11d1-ae5b-0000f803a8c2}\\%s\\#\\Device "
    u"Parameters";

// Vendor requests.
constexpr uint8_t kBeginWrite = 0x11;
constexpr uint8_t kGetReceivedCount = 0x12;
constexpr uint8_t kAbortWrite = 0x20;
constexpr uint8_t kResetAfterAbort = 0x21;

constexpr uint32_t kWriteTimeoutConstant = 2000;
constexpr uint32_t kWriteTimeoutPerByte = 0;
constexpr int kWriteAttempts = 2;
constexpr uint32_t kControlTimeout = 5000;  // the longest that the bus allows a request
constexpr size_t kPacketSize = 512;

// Nothing cancels a vendor request: even while the port closes, its answer decides which bytes are sent again.
bool VendorRequest(UsbDevice& device, UsbControl control, uint8_t request, MutableByteView answer = {}) {
  const uint8_t in[] = {request, 0, 0};
  const Transfer transfer = device.Control(control, in, answer, kControlTimeout, {});
  return transfer.end == Transfer::End::Done && transfer.count >= answer.size();
}

uint32_t AtMost(uint32_t reported, size_t offered) { return PortIoResult::Moved(reported, offered).count; }

}  // namespace

std::optional<std::u16string> FindUsbDevicePath(uint32_t portNumber) {
  for (const std::u16string& path : platform::ListUsbPrinters()) {
    if (path.size() > kMaxNameLength) continue;
    std::u16string keyName = path;
    std::ranges::replace(keyName, u'\\', u'#');
    if (ReadRegistryNumber(Format(kParametersKeyFormat, keyName), u"Port Number") == portNumber) return path;
  }
  return std::nullopt;
}

bool CUsbPrintIO::Open(const std::u16string& path) {
  return device_.IsOpen() || device_.Install(UsbDevice::Open(path));
}

std::optional<uint32_t> CUsbPrintIO::Write(ByteView data) {
  const auto device = device_.Use();
  if (!device || !VendorRequest(*device, UsbControl::VendorSet, kBeginWrite)) return std::nullopt;
  const platform::Event& recalled = device.Recalled();
  const Deadline deadline =
      platform::DeadlineIn(kWriteTimeoutConstant + kWriteTimeoutPerByte * static_cast<uint32_t>(data.size()));

  for (int attempt = 0; attempt < kWriteAttempts && !recalled.IsSet(); ++attempt) {
    const Transfer transfer = device->Write(data, deadline.Remaining(platform::Ticks()), {&recalled});
    if (transfer.end == Transfer::End::Done || transfer.end == Transfer::End::Refused) {
      return AtMost(GetVendorStatus(*device).value_or(transfer.count), data.size());
    }
    // A stalled pipe is recovered at once; after any other failure the printer gets its full time first.
    if (transfer.error != error::kGenFailure) recalled.Wait(deadline.Remaining(platform::Ticks()));

    if (!VendorRequest(*device, UsbControl::VendorSet, kAbortWrite)) return std::nullopt;
    const auto received = GetVendorStatus(*device);
    if (!received) return std::nullopt;
    if (*received != 0) return AtMost(*received, data.size());
    if (!VendorRequest(*device, UsbControl::VendorSet, kResetAfterAbort)) return std::nullopt;
  }
  return 0;
}

std::optional<uint32_t> CUsbPrintIO::GetVendorStatus(UsbDevice& device) {
  uint32_t count = 0;
  if (!VendorRequest(device, UsbControl::VendorGet, kGetReceivedCount, MutableImageOf(count))) return std::nullopt;
  return count;
}

uint32_t CUsbPrintIO::Read(MutableByteView buffer, const platform::Event& cancel) {
  platform::Locked locked(readLock_);
  if (!readAhead_.empty()) return TakeReadAhead(buffer);
  const auto device = device_.Use();
  if (!device) return 0;
  const auto readPackets = [&](MutableByteView into) {
    return AtMost(device->Read(into, kInfinite, {&cancel, &device.Recalled()}).count, into.size());
  };

  // The driver drops what does not fit, so it is only ever given room for whole packets.
  if (buffer.size() >= kPacketSize) return readPackets(buffer.first(buffer.size() - buffer.size() % kPacketSize));
  std::array<uint8_t, kPacketSize> packet{};
  const uint32_t count = readPackets(packet);
  readAhead_.assign(packet.begin(), packet.begin() + count);
  return TakeReadAhead(buffer);
}

uint32_t CUsbPrintIO::TakeReadAhead(MutableByteView buffer) {
  const auto count = static_cast<uint32_t>(CopyBytes(buffer, readAhead_));
  readAhead_.erase(readAhead_.begin(), readAhead_.begin() + count);
  return count;
}

std::optional<uint16_t> CUsbPrintIO::GetPortStatus(const platform::Event& cancel) {
  const auto device = device_.Use();
  if (!device) return std::nullopt;
  uint32_t status = 0;
  const Transfer transfer = device->Control(UsbControl::GetPortStatus, {}, MutableImageOf(status), kControlTimeout,
                                            {&cancel, &device.Recalled()});
  if (transfer.end != Transfer::End::Done) return std::nullopt;
  return static_cast<uint16_t>(status);
}

}  // namespace ulvermon
