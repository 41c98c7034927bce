/*
 * Passes printer calls on to the fake spooler and adds the platform's side of them: reads before
 * some changes, size limits, and a last error that survives cleanup. A Printer closes its handle
 * only if it owns it. SpoolerIdentity leaves the client's identity for a scope and takes it back
 * at the end; the first failure to do so is kept for the thread until TakeLostIdentity collects
 * it.
 */
#include "platform/spooler.h"

#include <utility>

#include "base/error_codes.h"
#include "fakes/spooler.h"
#include "platform/last_error.h"

namespace ulvermon::platform {

using fakes::Spooler;

namespace {

// The error with which this thread first failed to go back to its client, until someone takes it.
thread_local std::optional<uint32_t> lostIdentity;

}  // namespace

std::optional<Printer> Printer::Open(std::u16string_view name, PrinterAccess access) {
  const PrinterHandle handle = Spooler().Open(name, access);
  if (handle == nullptr) return std::nullopt;
  return Printer(handle, true);
}

Printer::~Printer() {
  // Kept across the close, so that a caller can still read why an earlier call failed.
  const uint32_t error = LastError();
  Close();
  SetLastErrorCode(error);
}

bool Printer::Close() {
  // A refused close keeps the handle, so that a later Close or the destructor tries again. A
  // handle not owned is merely forgotten.
  if (owned_ && !Spooler().Close(handle_)) return false;
  handle_ = nullptr;
  owned_ = false;
  return true;
}

std::optional<PrinterInfo> Printer::Info(PrinterInfoLevel level) const {
  const auto info = Spooler().ReadPrinter(handle_);
  if (!info || level == PrinterInfoLevel::Full) return info;
  // Below the full level only the fields of that level are filled; the others keep their defaults.
  if (level == PrinterInfoLevel::Status) return PrinterInfo{.status = info->status};
  return PrinterInfo{.name = info->name, .attributes = info->attributes};
}

std::optional<std::u16string> Printer::DriverMonitorName() const { return Spooler().ReadDriverMonitorName(handle_); }

bool Printer::SetStatus(uint32_t status) const { return Spooler().SetStatus(handle_, status); }

bool Printer::SetPortName(std::u16string_view portName) const {
  // The printer is read first, and one that cannot be read is not changed.
  return Info() && Spooler().SetPortName(handle_, portName);
}

bool Printer::UpdateDirectoryEntry() const { return Info() && Spooler().UpdateDirectory(handle_); }

std::optional<uint32_t> Printer::JobStatus(uint32_t jobId) const { return Spooler().ReadJob(handle_, jobId); }

JobUpdate Printer::SetJobStatus(uint32_t jobId, uint32_t status) const {
  if (!JobStatus(jobId)) return JobUpdate::Unreadable;
  return Spooler().SetJobStatus(handle_, jobId, status) ? JobUpdate::Done : JobUpdate::Refused;
}

bool Printer::ControlJob(uint32_t jobId, JobCommand command) const {
  return Spooler().ControlJob(handle_, jobId, command);
}

std::optional<PrinterData> Printer::ReadData(std::u16string_view key, std::u16string_view valueName) const {
  return Spooler().ReadData(handle_, key, valueName);
}

uint32_t Printer::WriteData(std::u16string_view key, std::u16string_view valueName, uint32_t type,
                            std::span<const uint8_t> bytes) const {
  return Spooler().WriteData(handle_, key, valueName, {type, ToBytes(bytes)}) ? error::kSuccess : LastError();
}

bool Printer::BeginDocument(std::u16string_view documentName, std::u16string_view dataType) const {
  return Spooler().BeginDocument(handle_, documentName, dataType);
}

bool Printer::BeginPage() const { return Spooler().BeginPage(handle_); }

std::optional<uint32_t> Printer::Write(std::span<const uint8_t> bytes) const {
  if (!Spooler().Write(handle_, bytes)) return std::nullopt;
  return static_cast<uint32_t>(bytes.size());
}

bool Printer::FinishPage() const { return Spooler().FinishPage(handle_); }

bool Printer::FinishDocument() const { return Spooler().FinishDocument(handle_); }

std::optional<std::u16string> Printer::QueryPortText(std::u16string_view request, uint32_t capacity) const {
  auto text = Spooler().QueryPort(handle_, request);
  // The capacity is in bytes and must include the terminator: "COM1" needs (4 + 1) * 2 = 10.
  if (!text || (text->size() + 1) * sizeof(char16_t) <= capacity) return text;
  SetLastErrorCode(error::kInsufficientBuffer);
  return std::nullopt;
}

SpoolerIdentity::SpoolerIdentity() : clientToken_(Spooler().RevertToSelf()) {}

SpoolerIdentity::~SpoolerIdentity() {
  const uint32_t error = LastError();
  // The result is dropped and the old error put back, so a failure here shows only through
  // TakeLostIdentity.
  static_cast<void>(Restore());
  SetLastErrorCode(error);
}

bool SpoolerIdentity::Restore() {
  // The token is used once. A second call, or the destructor after it, only repeats whether the
  // identity was lost.
  void* const token = std::exchange(clientToken_, nullptr);
  if (token == nullptr) return !lost_;
  const uint32_t error = LastError();
  if (Spooler().Impersonate(token)) {
    SetLastErrorCode(error);
    return true;
  }
  // Read before the next spooler call can change it.
  const uint32_t cause = LastError();
  // The thread goes on with no identity, as it must not keep the spooler's own in place of its
  // client's.
  Spooler().ActAsAnonymous();
  if (!lostIdentity) lostIdentity = cause;
  lost_ = true;
  SetLastErrorCode(cause);
  return false;
}

std::optional<uint32_t> TakeLostIdentity() { return std::exchange(lostIdentity, std::nullopt); }

// A failed listing looks the same as an empty one.
std::vector<PrinterInfo> ListLocalPrinters() { return Spooler().ListPrinters().value_or(std::vector<PrinterInfo>()); }

std::vector<PortListing> ListPorts() { return Spooler().ListPorts().value_or(std::vector<PortListing>()); }

// The listing is asked for only for its effect on the spooler, so the result is dropped.
void RefreshPorts() { Spooler().ListPorts(); }

}  // namespace ulvermon::platform
