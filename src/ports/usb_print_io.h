#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "base/bytes.h"
#include "platform/event.h"
#include "platform/lock.h"
#include "platform/usb_device.h"
#include "ports/shared_device.h"

namespace ulvermon {

// The device path of the USB printer to which the system has given that port number.
std::optional<std::u16string> FindUsbDevicePath(uint32_t portNumber);

// The direct connection to a USB printer. The driver cannot say how much of an unfinished write got through, so the
// printer is asked, with vendor requests.
//
// One thread may write, one read and one ask the status, while one more opens or closes. Close ends the transfers
// that are pending and waits for them.
class CUsbPrintIO {
 public:
  // True also when already open.
  bool Open(const std::u16string& path);
  void Close() { device_.Close(); }

  // How many bytes the printer received, perhaps none; nothing when it cannot be reached.
  std::optional<uint32_t> Write(ByteView data);

  // Waits until the printer sends something, the device fails or is closed, or `cancel` is set.
  uint32_t Read(MutableByteView buffer, const platform::Event& cancel);

  // The status bits of the USB printer class.
  std::optional<uint16_t> GetPortStatus(const platform::Event& cancel);

 private:
  // How many bytes of the last write the printer received.
  static std::optional<uint32_t> GetVendorStatus(platform::UsbDevice& device);

  uint32_t TakeReadAhead(MutableByteView buffer);

  SharedDevice<platform::UsbDevice> device_;

  platform::Lock readLock_;  // held for a whole read
  Bytes readAhead_;          // the rest of a packet that did not fit its reader's buffer
};

}  // namespace ulvermon
