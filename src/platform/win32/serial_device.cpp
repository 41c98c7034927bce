#include "platform/serial_device.h"

#include <bit>
#include <utility>

#include "platform/win32/overlapped.h"

namespace ulvermon::platform {
namespace {

static_assert(modem_status::kCts == MS_CTS_ON && modem_status::kDsr == MS_DSR_ON);

SerialState FromRecord(const DCB& dcb) {
  return {.baudRate = dcb.BaudRate,
          .xonXoffFlow = dcb.fOutX != 0,
          .dsrFlow = dcb.fOutxDsrFlow != 0,
          .ctsFlow = dcb.fOutxCtsFlow != 0,
          .record = std::bit_cast<decltype(SerialState::record)>(dcb)};
}

DCB ToRecord(const SerialState& state) {
  auto dcb = std::bit_cast<DCB>(state.record);
  dcb.DCBlength = sizeof dcb;
  dcb.BaudRate = state.baudRate;
  dcb.fOutX = state.xonXoffFlow;
  dcb.fOutxDsrFlow = state.dsrFlow;
  dcb.fOutxCtsFlow = state.ctsFlow;
  return dcb;
}

std::optional<SerialState> StateOf(HANDLE handle) {
  DCB dcb{};
  dcb.DCBlength = sizeof dcb;
  if (!GetCommState(handle, &dcb)) return std::nullopt;
  return FromRecord(dcb);
}

}  // namespace

bool ParseSerialSettings(const std::u16string& text, SerialState& state) {
  DCB dcb = ToRecord(state);
  if (!BuildCommDCBW(Wide(text), &dcb)) return false;
  state = FromRecord(dcb);
  return true;
}

struct SerialDevice::Native {
  UniqueHandle handle;
};

std::unique_ptr<SerialDevice> SerialDevice::Open(const std::u16string& path) {
  UniqueHandle handle = OpenOverlapped(path, FILE_FLAG_WRITE_THROUGH);
  if (!handle) return nullptr;
  return std::unique_ptr<SerialDevice>(new SerialDevice(std::make_unique<Native>(Native{std::move(handle)})));
}

SerialDevice::SerialDevice(std::unique_ptr<Native> native) : native_(std::move(native)) {}

SerialDevice::~SerialDevice() = default;

std::optional<SerialState> SerialDevice::State() const { return StateOf(native_->handle.get()); }

bool SerialDevice::SetState(const SerialState& state) {
  DCB dcb = ToRecord(state);
  return SetCommState(native_->handle.get(), &dcb);
}

bool SerialDevice::SetTimeouts(const CommTimeouts& timeouts) {
  return SetCommHandleTimeouts(native_->handle.get(), timeouts);
}

void SerialDevice::MarkEndOfFile() { SetEndOfFile(native_->handle.get()); }

std::optional<uint32_t> SerialDevice::ModemStatus() const {
  DWORD status = 0;
  if (!GetCommModemStatus(native_->handle.get(), &status)) return std::nullopt;
  return status;
}

std::optional<bool> SerialDevice::ClearErrors() {
  DWORD errors = 0;
  COMSTAT status{};
  if (!ClearCommError(native_->handle.get(), &errors, &status)) return std::nullopt;
  return status.fXoffHold != 0;
}

Transfer SerialDevice::Write(ByteView data, CancelSignals cancel) {
  return WriteOverlapped(native_->handle.get(), data, kInfinite, cancel);
}

Transfer SerialDevice::Read(MutableByteView buffer, CancelSignals cancel) {
  return ReadOverlapped(native_->handle.get(), buffer, kInfinite, cancel);
}

bool IsCommHandle(Handle handle) { return StateOf(handle).has_value(); }

bool SetCommHandleTimeouts(Handle handle, const CommTimeouts& timeouts) {
  auto record = std::bit_cast<COMMTIMEOUTS>(timeouts);
  return SetCommTimeouts(handle, &record);
}

}  // namespace ulvermon::platform
