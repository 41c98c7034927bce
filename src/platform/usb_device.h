#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "base/bytes.h"
#include "platform/transfer.h"

namespace ulvermon::platform {

// The controls of the system's USB printer driver.
enum class UsbControl : uint32_t { GetPortStatus = 0x220030, VendorSet = 0x220038, VendorGet = 0x22003C };

// The device path of every USB printer that is plugged in.
std::vector<std::u16string> ListUsbPrinters();

// A USB printer, open for us alone. Its operations may run side by side on several threads; each is given up after
// `ms`.
class UsbDevice {
 public:
  // Null when it cannot be opened.
  static std::unique_ptr<UsbDevice> Open(const std::u16string& path);
  ~UsbDevice();

  Transfer Write(ByteView data, uint32_t ms, CancelSignals cancel);
  Transfer Read(MutableByteView buffer, uint32_t ms, CancelSignals cancel);
  Transfer Control(UsbControl control, ByteView in, MutableByteView out, uint32_t ms, CancelSignals cancel);

 private:
  struct Native;
  explicit UsbDevice(std::unique_ptr<Native> native);

  const std::unique_ptr<Native> native_;
};

}  // namespace ulvermon::platform
