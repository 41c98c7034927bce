#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "base/bytes.h"
#include "base/monitor_table.h"
#include "platform/transfer.h"

namespace ulvermon::platform {

namespace modem_status {
inline constexpr uint32_t kCts = 0x10;
inline constexpr uint32_t kDsr = 0x20;
}  // namespace modem_status

// The settings of a serial line.
struct SerialState {
  uint32_t baudRate = 0;
  // What may hold our output back.
  bool xonXoffFlow = false;
  bool dsrFlow = false;
  bool ctsFlow = false;
  // The system's whole record, for the settings that are only passed through.
  std::array<uint8_t, 28> record{};
};

// Changes `state` by a text such as "9600,n,8,1,x". False when the text is not understood.
bool ParseSerialSettings(const std::u16string& text, SerialState& state);

// A serial device, open for us alone. Its operations may run side by side on several threads.
class SerialDevice {
 public:
  // Null when it cannot be opened.
  static std::unique_ptr<SerialDevice> Open(const std::u16string& path);
  ~SerialDevice();

  std::optional<SerialState> State() const;
  bool SetState(const SerialState& state);
  bool SetTimeouts(const CommTimeouts& timeouts);
  void MarkEndOfFile();

  // The modem_status bits, among others.
  std::optional<uint32_t> ModemStatus() const;
  // Acknowledges line errors, and answers whether a received XOFF holds our output.
  std::optional<bool> ClearErrors();

  // Both are Done with a short count when the device's own time-out passes.
  Transfer Write(ByteView data, CancelSignals cancel);
  Transfer Read(MutableByteView buffer, CancelSignals cancel);

 private:
  struct Native;
  explicit SerialDevice(std::unique_ptr<Native> native);

  const std::unique_ptr<Native> native_;
};

// For a handle from elsewhere, which need not be a handle of the system's at all.
bool IsCommHandle(Handle handle);
bool SetCommHandleTimeouts(Handle handle, const CommTimeouts& timeouts);

}  // namespace ulvermon::platform
