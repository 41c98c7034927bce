#include "platform/usb_device.h"

#include <cstddef>
#include <optional>
#include <utility>

#include "base/scope_exit.h"
#include "base/text.h"
#include "platform/win32/overlapped.h"

// After windows.h, which it needs.
#include <setupapi.h>

namespace ulvermon::platform {
namespace {

constexpr GUID kUsbPrinterInterface = {0x28D78FAD, 0x5A12, 0x11D1, {0xAE, 0x5B, 0x00, 0x00, 0xF8, 0x03, 0xA8, 0xC2}};

std::optional<std::u16string> DevicePathOf(HDEVINFO devices, SP_DEVICE_INTERFACE_DATA& entry) {
  using Detail = SP_DEVICE_INTERFACE_DETAIL_DATA_W;
  DWORD size = 0;
  SetupDiGetDeviceInterfaceDetailW(devices, &entry, nullptr, 0, &size, nullptr);
  if (size < sizeof(Detail)) return std::nullopt;

  Bytes buffer(size);
  auto* detail = reinterpret_cast<Detail*>(buffer.data());
  detail->cbSize = sizeof(Detail);
  if (!SetupDiGetDeviceInterfaceDetailW(devices, &entry, detail, size, nullptr, nullptr)) return std::nullopt;
  return TextFromBytes(Slice(buffer, offsetof(Detail, DevicePath)));
}

}  // namespace

std::vector<std::u16string> ListUsbPrinters() {
  HDEVINFO devices =
      SetupDiGetClassDevsW(&kUsbPrinterInterface, nullptr, nullptr, DIGCF_PRESENT | DIGCF_DEVICEINTERFACE);
  if (devices == INVALID_HANDLE_VALUE) return {};
  ScopeExit destroyList([devices] { SetupDiDestroyDeviceInfoList(devices); });

  std::vector<std::u16string> paths;
  SP_DEVICE_INTERFACE_DATA entry{};
  entry.cbSize = sizeof entry;
  for (DWORD index = 0; SetupDiEnumDeviceInterfaces(devices, nullptr, &kUsbPrinterInterface, index, &entry); ++index) {
    if (auto path = DevicePathOf(devices, entry)) paths.push_back(std::move(*path));
  }
  return paths;
}

struct UsbDevice::Native {
  UniqueHandle handle;
};

std::unique_ptr<UsbDevice> UsbDevice::Open(const std::u16string& path) {
  UniqueHandle handle = OpenOverlapped(path, 0);
  if (!handle) return nullptr;
  return std::unique_ptr<UsbDevice>(new UsbDevice(std::make_unique<Native>(Native{std::move(handle)})));
}

UsbDevice::UsbDevice(std::unique_ptr<Native> native) : native_(std::move(native)) {}

UsbDevice::~UsbDevice() = default;

Transfer UsbDevice::Write(ByteView data, uint32_t ms, CancelSignals cancel) {
  return WriteOverlapped(native_->handle.get(), data, ms, cancel);
}

Transfer UsbDevice::Read(MutableByteView buffer, uint32_t ms, CancelSignals cancel) {
  return ReadOverlapped(native_->handle.get(), buffer, ms, cancel);
}

Transfer UsbDevice::Control(UsbControl control, ByteView in, MutableByteView out, uint32_t ms, CancelSignals cancel) {
  return ControlOverlapped(native_->handle.get(), static_cast<DWORD>(control), in, out, ms, cancel);
}

}  // namespace ulvermon::platform
