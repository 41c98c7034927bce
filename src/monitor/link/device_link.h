#pragma once

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>

#include "base/auto_status.h"
#include "base/bytes.h"
#include "base/control_codes.h"
#include "platform/event.h"
#include "ports/port_arguments.h"

namespace ulvermon {

enum class JobState : uint32_t { Started = 1, Ended = 2, Failed = 3 };

// How a device manager's requests reach the device: through the driver's port monitor below, or through our own
// printer manager. It is all that differs between the kinds of port; the document flow and the event handlers stand on
// it and exist once.
//
// Any thread may call it. An operation that answers false leaves the reason in the thread's last error.
class DeviceLink {
 public:
  virtual ~DeviceLink() = default;

  // The port's name, for log lines.
  virtual const std::u16string& CopyNameString() const = 0;
  // Whether a printer's comma-separated list of ports names this one.
  bool IsNameInList(std::u16string_view portNames) const;

  // ---- The connection ----

  // True at once when already connected.
  virtual bool Connect() = 0;
  // Only when no other call is under way, or can follow.
  virtual void Disconnect() = 0;
  virtual void Register(uint32_t eventId, const EventRegistration& registration) = 0;
  virtual void Unregister(uint32_t eventId, const EventRegistration& registration) = 0;
  virtual bool LogsDeviceChanges() const = 0;

  // ---- A job ----

  // Locks are counted. A last error of error::kTimeout means that the port is held elsewhere.
  virtual bool LockPort() = 0;
  virtual void UnlockPort() = 0;
  virtual void ReportJobState(JobState state) = 0;
  // Sends a PH_COMMAND_ASYNC record.
  bool SendCommand(std::initializer_list<uint32_t> words);
  // Whether a start command that was refused with this error should be sent again.
  virtual bool MeansNotReadyYet(uint32_t startError) const = 0;

  // StartDocument, EndDocument and the two below them are called under jobLock.
  virtual bool StartDocument(const JobRequest& job) = 0;
  virtual bool Write(ByteView data, uint32_t& written) = 0;
  // Does nothing when no document is open.
  virtual void EndDocument() = 0;
  virtual void SetWaitInsertion() = 0;
  virtual void UndoWaitInsertion() = 0;

  // ---- What the device and the port know ----

  // The 32-bit answer to a PH_GET_ request.
  std::optional<uint32_t> ReadState(uint32_t code);
  // The port's power, read as every power report is.
  std::optional<uint32_t> ReadPower();
  // The automatic status, read as every one is.
  std::optional<AutoStatus> ReadAutoStatus();
  std::optional<uint32_t> ReadNumber(std::u16string_view property);
  std::optional<std::u16string> ReadString(std::u16string_view property, size_t answerSize);
  // The bits of a "/Port." capability.
  virtual std::optional<uint32_t> ReadCapability(std::u16string_view property) = 0;
  // A setting that the user may have changed on the port.
  virtual int32_t GetNumberProperty(std::u16string_view setting, int32_t fallback) = 0;
  bool IsSerialPort();

  // Gives the port a moment in which to question the device. `stop` cuts it short.
  virtual void SettlePort(const platform::Event& stop) = 0;

 protected:
  static constexpr size_t kLongAnswerSize = 2048;

  // One request: the size of the answer that it gave into `out`, or nothing when it was refused.
  virtual std::optional<uint32_t> Call(uint32_t code, ByteView in, MutableByteView out) = 0;
  bool Request(uint32_t code, ByteView in, MutableByteView out) { return Call(code, in, out).has_value(); }
};

}  // namespace ulvermon
