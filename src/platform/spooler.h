#pragma once

// The print spooler, as seen from inside it. A call that fails answers false or nothing and leaves the thread's last
// error as the spooler set it. The destructors here keep the last error, so a function may set it and return.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace ulvermon::platform {

namespace printer_status {
inline constexpr uint32_t kPaused = 0x1;
inline constexpr uint32_t kPaperOut = 0x10;
inline constexpr uint32_t kManualFeed = 0x20;
inline constexpr uint32_t kOffline = 0x80;
inline constexpr uint32_t kPrinting = 0x400;
inline constexpr uint32_t kNotAvailable = 0x1000;
inline constexpr uint32_t kInitializing = 0x8000;
inline constexpr uint32_t kTonerLow = 0x20000;
inline constexpr uint32_t kNoToner = 0x40000;
inline constexpr uint32_t kUserIntervention = 0x100000;
inline constexpr uint32_t kDoorOpen = 0x400000;
}  // namespace printer_status

namespace printer_attribute {
inline constexpr uint32_t kEnableBidi = 0x800;
}  // namespace printer_attribute

namespace job_status {
inline constexpr uint32_t kError = 0x2;
inline constexpr uint32_t kDeleting = 0x4;
inline constexpr uint32_t kPrinting = 0x10;
inline constexpr uint32_t kPrinted = 0x80;
inline constexpr uint32_t kDeleted = 0x100;
inline constexpr uint32_t kRestart = 0x800;
inline constexpr uint32_t kComplete = 0x1000;
}  // namespace job_status

// The registry types that a printer's data values carry.
namespace data_type {
inline constexpr uint32_t kString = 1;
inline constexpr uint32_t kExpandString = 2;
inline constexpr uint32_t kBinary = 3;
inline constexpr uint32_t kDword = 4;
inline constexpr uint32_t kMultiString = 7;
}  // namespace data_type

enum class JobCommand : uint32_t { Restart = 4, Delete = 5, LastPageEjected = 7 };

// `Default` opens with no printer defaults at all, as a port's configuration channel (",XcvPort NAME") wants.
enum class PrinterAccess : uint32_t { Default = 0, Use = 0x8, All = 0xF000C };

// Which fields of PrinterInfo a query fills. The narrow levels are much cheaper for the spooler.
enum class PrinterInfoLevel : uint32_t { Full = 2, NameAndAttributes = 4, Status = 6 };

// Changing a job's status means reading its record and writing it back; either step can fail.
enum class JobUpdate { Done, Unreadable, Refused };

struct PrinterInfo {
  std::u16string name;
  std::u16string portNames;  // comma-separated
  std::u16string driverName;
  uint32_t attributes = 0;
  uint32_t status = 0;

  bool operator==(const PrinterInfo&) const = default;
};

struct PortListing {
  std::u16string name;
  std::u16string monitorName;

  bool operator==(const PortListing&) const = default;
};

struct PrinterData {
  uint32_t type = 0;
  std::vector<uint8_t> bytes;

  bool operator==(const PrinterData&) const = default;
};

using PrinterHandle = void*;

// A spooler handle, either owned (from Open, closed with the object) or borrowed (from Borrow, never closed here).
// Every call on an empty one fails. It has no lock: whoever holds it guards it.
class Printer {
 public:
  static std::optional<Printer> Open(std::u16string_view name, PrinterAccess access);
  static Printer Borrow(PrinterHandle handle) { return Printer(handle, false); }

  Printer() = default;
  Printer(Printer&& other) noexcept
      : handle_(std::exchange(other.handle_, nullptr)), owned_(std::exchange(other.owned_, false)) {}
  Printer& operator=(Printer&& other) noexcept {
    Printer taken(std::move(other));
    std::swap(handle_, taken.handle_);
    std::swap(owned_, taken.owned_);
    return *this;
  }
  ~Printer();

  explicit operator bool() const { return handle_ != nullptr; }
  PrinterHandle Handle() const { return handle_; }

  // Leaves the object empty. If the spooler refuses to close an owned handle, the answer is false and the handle stays.
  bool Close();

  std::optional<PrinterInfo> Info(PrinterInfoLevel level = PrinterInfoLevel::Full) const;
  // The language monitor that the printer's driver names; empty if it names none.
  std::optional<std::u16string> DriverMonitorName() const;
  bool SetStatus(uint32_t status) const;
  // Moves the printer to another port and leaves the rest of its record as it is.
  bool SetPortName(std::u16string_view portName) const;
  // Asks the spooler to refresh the printer's directory-service entry.
  bool UpdateDirectoryEntry() const;

  std::optional<uint32_t> JobStatus(uint32_t jobId) const;
  JobUpdate SetJobStatus(uint32_t jobId, uint32_t status) const;
  bool ControlJob(uint32_t jobId, JobCommand command) const;

  // A value that exists but holds no bytes reads as such.
  std::optional<PrinterData> ReadData(std::u16string_view key, std::u16string_view valueName) const;
  // Answers the spooler's error code, 0 for success.
  uint32_t WriteData(std::u16string_view key, std::u16string_view valueName, uint32_t type,
                     std::span<const uint8_t> bytes) const;

  // A job of our own: a document, its pages, their bytes.
  bool BeginDocument(std::u16string_view documentName, std::u16string_view dataType) const;
  bool BeginPage() const;
  std::optional<uint32_t> Write(std::span<const uint8_t> bytes) const;
  bool FinishPage() const;
  bool FinishDocument() const;

  // Asks the port monitor behind a configuration channel for a text, giving it `capacity` bytes to answer in. Fails
  // when the request does not get through or the monitor reports an error.
  std::optional<std::u16string> QueryPortText(std::u16string_view request, uint32_t capacity) const;

 private:
  Printer(PrinterHandle handle, bool owned) : handle_(handle), owned_(owned) {}

  PrinterHandle handle_ = nullptr;
  bool owned_ = false;
};

// While one lives, its thread acts as the spooler itself and not as the client whose call it serves. They nest. Should
// the thread fail to go back to its client, it goes on as the anonymous account, which may do less than any client,
// and never as the spooler: failing even that, the process ends. The failure is recorded for the thread, and the
// call that the thread serves must fail (see TakeLostIdentity).
class SpoolerIdentity {
 public:
  SpoolerIdentity();
  SpoolerIdentity(const SpoolerIdentity&) = delete;
  SpoolerIdentity& operator=(const SpoolerIdentity&) = delete;
  // Goes back to the client, unless Restore did.
  ~SpoolerIdentity();

  // Goes back to the client now, and answers whether the thread could; a second call repeats the answer. A failure
  // leaves its error as the last error; otherwise the last error stays as it was.
  [[nodiscard]] bool Restore();

 private:
  void* clientToken_;
  bool lost_ = false;
};

// The error with which this thread first failed to go back to its client since this was last taken, once: taking it
// clears it. A call from the spooler takes it on entry, since what an earlier call lost was that call's to answer.
std::optional<uint32_t> TakeLostIdentity();

// Both are empty when the spooler cannot be asked.
std::vector<PrinterInfo> ListLocalPrinters();
std::vector<PortListing> ListPorts();

// Makes the spooler ask its port monitors for their ports again, so that it learns of one just added.
void RefreshPorts();

}  // namespace ulvermon::platform
