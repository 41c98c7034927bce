#include "platform/spooler.h"

// Each of these needs the one before it.
// clang-format off
#include <windows.h>
#include <winspool.h>
#include <winsplp.h>
// clang-format on

#include <algorithm>
#include <limits>
#include <utility>

namespace ulvermon::platform {
namespace {

static_assert(printer_status::kPaused == PRINTER_STATUS_PAUSED);
static_assert(printer_status::kPaperOut == PRINTER_STATUS_PAPER_OUT);
static_assert(printer_status::kManualFeed == PRINTER_STATUS_MANUAL_FEED);
static_assert(printer_status::kOffline == PRINTER_STATUS_OFFLINE);
static_assert(printer_status::kPrinting == PRINTER_STATUS_PRINTING);
static_assert(printer_status::kNotAvailable == PRINTER_STATUS_NOT_AVAILABLE);
static_assert(printer_status::kInitializing == PRINTER_STATUS_INITIALIZING);
static_assert(printer_status::kTonerLow == PRINTER_STATUS_TONER_LOW);
static_assert(printer_status::kNoToner == PRINTER_STATUS_NO_TONER);
static_assert(printer_status::kUserIntervention == PRINTER_STATUS_USER_INTERVENTION);
static_assert(printer_status::kDoorOpen == PRINTER_STATUS_DOOR_OPEN);
static_assert(printer_attribute::kEnableBidi == PRINTER_ATTRIBUTE_ENABLE_BIDI);
static_assert(job_status::kError == JOB_STATUS_ERROR);
static_assert(job_status::kDeleting == JOB_STATUS_DELETING);
static_assert(job_status::kPrinting == JOB_STATUS_PRINTING);
static_assert(job_status::kPrinted == JOB_STATUS_PRINTED);
static_assert(job_status::kDeleted == JOB_STATUS_DELETED);
static_assert(job_status::kRestart == JOB_STATUS_RESTART);
static_assert(job_status::kComplete == JOB_STATUS_COMPLETE);
static_assert(data_type::kString == REG_SZ);
static_assert(data_type::kExpandString == REG_EXPAND_SZ);
static_assert(data_type::kBinary == REG_BINARY);
static_assert(data_type::kDword == REG_DWORD);
static_assert(data_type::kMultiString == REG_MULTI_SZ);
static_assert(static_cast<DWORD>(JobCommand::Restart) == JOB_CONTROL_RESTART);
static_assert(static_cast<DWORD>(JobCommand::Delete) == JOB_CONTROL_DELETE);
static_assert(static_cast<DWORD>(JobCommand::LastPageEjected) == JOB_CONTROL_LAST_PAGE_EJECTED);
static_assert(static_cast<DWORD>(PrinterAccess::Use) == PRINTER_ACCESS_USE);
static_assert(static_cast<DWORD>(PrinterAccess::All) == PRINTER_ALL_ACCESS);

// An answer can outgrow the size that the spooler asked for a moment ago, as when a printer is added in between.
constexpr int kFetchAttempts = 4;

// Each thread's error with which it first failed to go back to its client, until someone takes it. It lives in a slot
// of the threads' own storage, beside a mark that tells it from an empty slot: the language's thread_local would leave
// a record of the thread runtime behind at every unload of the library. Without a slot, no loss is recorded, and the
// thread still goes on as no one.
class LostIdentitySlot {
 public:
  LostIdentitySlot() : index_(TlsAlloc()) {}
  LostIdentitySlot(const LostIdentitySlot&) = delete;
  LostIdentitySlot& operator=(const LostIdentitySlot&) = delete;
  ~LostIdentitySlot() {
    if (index_ != TLS_OUT_OF_INDEXES) TlsFree(index_);
  }

  void Record(DWORD error) {
    if (index_ == TLS_OUT_OF_INDEXES || Read() != 0) return;
    TlsSetValue(index_, reinterpret_cast<void*>(kMark | error));
  }

  std::optional<uint32_t> Take() {
    if (index_ == TLS_OUT_OF_INDEXES) return std::nullopt;
    const uintptr_t value = Read();
    if (value == 0) return std::nullopt;
    TlsSetValue(index_, nullptr);
    return static_cast<uint32_t>(value & ~kMark);
  }

 private:
  static_assert(sizeof(uintptr_t) > sizeof(DWORD));
  static constexpr uintptr_t kMark = uintptr_t{1} << 32;

  // A read that succeeds clears the last error, which is the caller's.
  uintptr_t Read() const {
    const DWORD error = GetLastError();
    const auto value = reinterpret_cast<uintptr_t>(TlsGetValue(index_));
    SetLastError(error);
    return value;
  }

  const DWORD index_;
};

LostIdentitySlot lostIdentity;

// The spooler's functions want their texts terminated and, for no good reason, writable.
std::wstring Terminated(std::u16string_view text) { return {text.begin(), text.end()}; }

// What the spooler answers with: records at the front, and the texts that they point to behind them.
class Answer {
 public:
  // `query(buffer, size, needed)` is first asked with no buffer, to learn the size.
  template <typename Query>
  static std::optional<Answer> Fetch(Query query) {
    Answer answer;
    for (int attempt = 0; attempt < kFetchAttempts; ++attempt) {
      const auto size = static_cast<DWORD>(answer.bytes_.size());
      DWORD needed = 0;
      if (query(size == 0 ? nullptr : answer.bytes_.data(), size, &needed)) return answer;
      if (needed <= size) break;
      answer.bytes_.resize(needed);
    }
    return std::nullopt;
  }

  // The first `count` records, or as many as fit.
  template <typename Record>
  std::span<Record> Records(size_t count) {
    return {reinterpret_cast<Record*>(bytes_.data()), std::min(count, bytes_.size() / sizeof(Record))};
  }

  // Empty for a pointer that does not point into the answer; never read past the answer's end.
  std::u16string Text(const wchar_t* text) const {
    const uintptr_t offset = reinterpret_cast<uintptr_t>(text) - reinterpret_cast<uintptr_t>(bytes_.data());
    if (offset >= bytes_.size()) return {};
    return {text, std::find(text, text + (bytes_.size() - offset) / sizeof(wchar_t), L'\0')};
  }

  std::vector<uint8_t> TakeBytes(size_t count) && {
    bytes_.resize(std::min(count, bytes_.size()));
    return std::move(bytes_);
  }

 private:
  std::vector<uint8_t> bytes_;
};

// An answer that is known to hold one whole record.
template <typename Record>
class RecordAnswer {
 public:
  template <typename Query>
  static std::optional<RecordAnswer> Fetch(Query query) {
    auto answer = Answer::Fetch(query);
    if (!answer || answer->template Records<Record>(1).empty()) return std::nullopt;
    return RecordAnswer(std::move(*answer));
  }

  Record& Fields() { return answer_.Records<Record>(1).front(); }
  BYTE* Bytes() { return reinterpret_cast<BYTE*>(&Fields()); }
  const Answer& Texts() const { return answer_; }

 private:
  explicit RecordAnswer(Answer answer) : answer_(std::move(answer)) {}

  Answer answer_;
};

bool IsOpen(PrinterHandle printer) {
  if (printer == nullptr) SetLastError(ERROR_INVALID_HANDLE);
  return printer != nullptr;
}

template <typename Record>
std::optional<RecordAnswer<Record>> FetchPrinter(PrinterHandle printer, DWORD level) {
  if (!IsOpen(printer)) return std::nullopt;
  return RecordAnswer<Record>::Fetch(
      [&](BYTE* buffer, DWORD size, DWORD* needed) { return GetPrinterW(printer, level, buffer, size, needed); });
}

std::optional<RecordAnswer<JOB_INFO_1W>> FetchJob(PrinterHandle printer, uint32_t jobId) {
  if (!IsOpen(printer)) return std::nullopt;
  return RecordAnswer<JOB_INFO_1W>::Fetch(
      [&](BYTE* buffer, DWORD size, DWORD* needed) { return GetJobW(printer, jobId, 1, buffer, size, needed); });
}

PrinterInfo Describe(const PRINTER_INFO_2W& record, const Answer& texts) {
  return {.name = texts.Text(record.pPrinterName),
          .portNames = texts.Text(record.pPortName),
          .driverName = texts.Text(record.pDriverName),
          .attributes = record.Attributes,
          .status = record.Status};
}

PrinterInfo Describe(const PRINTER_INFO_4W& record, const Answer& texts) {
  PrinterInfo info;
  info.name = texts.Text(record.pPrinterName);
  info.attributes = record.Attributes;
  return info;
}

PrinterInfo Describe(const PRINTER_INFO_6& record, const Answer&) {
  PrinterInfo info;
  info.status = record.dwStatus;
  return info;
}

template <typename Record>
std::optional<PrinterInfo> DescribePrinter(PrinterHandle printer, PrinterInfoLevel level) {
  auto answer = FetchPrinter<Record>(printer, static_cast<DWORD>(level));
  if (!answer) return std::nullopt;
  return Describe(answer->Fields(), answer->Texts());
}

bool FitsOneCall(std::span<const uint8_t> bytes) { return bytes.size() <= std::numeric_limits<DWORD>::max(); }

}  // namespace

std::optional<Printer> Printer::Open(std::u16string_view name, PrinterAccess access) {
  PRINTER_DEFAULTSW defaults{nullptr, nullptr, static_cast<ACCESS_MASK>(access)};
  HANDLE handle = nullptr;
  if (!OpenPrinterW(Terminated(name).data(), &handle, access == PrinterAccess::Default ? nullptr : &defaults)) {
    return std::nullopt;
  }
  return Printer(handle, true);
}

Printer::~Printer() {
  const DWORD error = GetLastError();
  Close();
  SetLastError(error);
}

bool Printer::Close() {
  if (owned_ && !ClosePrinter(handle_)) return false;
  handle_ = nullptr;
  owned_ = false;
  return true;
}

std::optional<PrinterInfo> Printer::Info(PrinterInfoLevel level) const {
  switch (level) {
    case PrinterInfoLevel::Full:
      return DescribePrinter<PRINTER_INFO_2W>(handle_, level);
    case PrinterInfoLevel::NameAndAttributes:
      return DescribePrinter<PRINTER_INFO_4W>(handle_, level);
    case PrinterInfoLevel::Status:
      return DescribePrinter<PRINTER_INFO_6>(handle_, level);
  }
  return std::nullopt;
}

std::optional<std::u16string> Printer::DriverMonitorName() const {
  if (!IsOpen(handle_)) return std::nullopt;
  auto driver = RecordAnswer<DRIVER_INFO_3W>::Fetch([&](BYTE* buffer, DWORD size, DWORD* needed) {
    return GetPrinterDriverW(handle_, nullptr, 3, buffer, size, needed);
  });
  if (!driver) return std::nullopt;
  return driver->Texts().Text(driver->Fields().pMonitorName);
}

bool Printer::SetStatus(uint32_t status) const {
  PRINTER_INFO_6 record{status};
  return IsOpen(handle_) && SetPrinterW(handle_, 6, reinterpret_cast<BYTE*>(&record), 0);
}

bool Printer::SetPortName(std::u16string_view portName) const {
  auto printer = FetchPrinter<PRINTER_INFO_2W>(handle_, 2);
  if (!printer) return false;
  std::wstring name = Terminated(portName);
  printer->Fields().pPortName = name.data();
  return SetPrinterW(handle_, 2, printer->Bytes(), 0);
}

bool Printer::UpdateDirectoryEntry() const {
  auto entry = FetchPrinter<PRINTER_INFO_7W>(handle_, 7);
  if (!entry) return false;
  entry->Fields().dwAction = DSPRINT_UPDATE;
  return SetPrinterW(handle_, 7, entry->Bytes(), 0);
}

std::optional<uint32_t> Printer::JobStatus(uint32_t jobId) const {
  auto job = FetchJob(handle_, jobId);
  if (!job) return std::nullopt;
  return job->Fields().Status;
}

JobUpdate Printer::SetJobStatus(uint32_t jobId, uint32_t status) const {
  auto job = FetchJob(handle_, jobId);
  if (!job) return JobUpdate::Unreadable;
  job->Fields().Status = status;
  return SetJobW(handle_, jobId, 1, job->Bytes(), 0) ? JobUpdate::Done : JobUpdate::Refused;
}

bool Printer::ControlJob(uint32_t jobId, JobCommand command) const {
  return IsOpen(handle_) && SetJobW(handle_, jobId, 0, nullptr, static_cast<DWORD>(command));
}

std::optional<PrinterData> Printer::ReadData(std::u16string_view key, std::u16string_view valueName) const {
  if (!IsOpen(handle_)) return std::nullopt;
  DWORD type = 0;
  DWORD length = 0;
  auto answer = Answer::Fetch([&](BYTE* buffer, DWORD size, DWORD* needed) {
    const DWORD result =
        GetPrinterDataExW(handle_, Terminated(key).c_str(), Terminated(valueName).c_str(), &type, buffer, size, needed);
    SetLastError(result);
    length = *needed;
    // A query with no buffer may count as a success and still bring nothing but the size.
    return result == ERROR_SUCCESS && length <= size;
  });
  if (!answer) return std::nullopt;
  return PrinterData{type, std::move(*answer).TakeBytes(length)};
}

uint32_t Printer::WriteData(std::u16string_view key, std::u16string_view valueName, uint32_t type,
                            std::span<const uint8_t> bytes) const {
  if (!IsOpen(handle_)) return ERROR_INVALID_HANDLE;
  if (!FitsOneCall(bytes)) return ERROR_INVALID_PARAMETER;
  BYTE nothing = 0;  // the spooler wants a valid pointer even for no bytes
  return SetPrinterDataExW(handle_, Terminated(key).c_str(), Terminated(valueName).c_str(), type,
                           bytes.empty() ? &nothing : const_cast<BYTE*>(bytes.data()),
                           static_cast<DWORD>(bytes.size()));
}

bool Printer::BeginDocument(std::u16string_view documentName, std::u16string_view dataType) const {
  std::wstring name = Terminated(documentName);
  std::wstring type = Terminated(dataType);
  DOC_INFO_1W document{name.data(), nullptr, type.data()};
  return IsOpen(handle_) && StartDocPrinterW(handle_, 1, reinterpret_cast<BYTE*>(&document)) != 0;
}

bool Printer::BeginPage() const { return IsOpen(handle_) && StartPagePrinter(handle_); }

std::optional<uint32_t> Printer::Write(std::span<const uint8_t> bytes) const {
  if (!IsOpen(handle_) || !FitsOneCall(bytes)) return std::nullopt;
  DWORD written = 0;
  if (!WritePrinter(handle_, const_cast<uint8_t*>(bytes.data()), static_cast<DWORD>(bytes.size()), &written)) {
    return std::nullopt;
  }
  return written;
}

bool Printer::FinishPage() const { return IsOpen(handle_) && EndPagePrinter(handle_); }

bool Printer::FinishDocument() const { return IsOpen(handle_) && EndDocPrinter(handle_); }

std::optional<std::u16string> Printer::QueryPortText(std::u16string_view request, uint32_t capacity) const {
  if (!IsOpen(handle_)) return std::nullopt;
  std::u16string text(capacity / sizeof(char16_t), u'\0');
  DWORD needed = 0;
  DWORD status = ERROR_SUCCESS;
  if (!XcvDataW(handle_, Terminated(request).c_str(), nullptr, 0, reinterpret_cast<BYTE*>(text.data()),
                static_cast<DWORD>(text.size() * sizeof(char16_t)), &needed, &status)) {
    return std::nullopt;
  }
  if (status != ERROR_SUCCESS) {
    SetLastError(status);
    return std::nullopt;
  }
  return text.substr(0, text.find(u'\0'));
}

SpoolerIdentity::SpoolerIdentity() : clientToken_(RevertToPrinterSelf()) {}

SpoolerIdentity::~SpoolerIdentity() {
  const DWORD error = GetLastError();
  static_cast<void>(Restore());
  SetLastError(error);
}

bool SpoolerIdentity::Restore() {
  void* const token = std::exchange(clientToken_, nullptr);
  if (token == nullptr) return !lost_;
  const DWORD error = GetLastError();
  if (ImpersonatePrinterClient(token)) {
    SetLastError(error);
    return true;
  }
  const DWORD cause = GetLastError() != ERROR_SUCCESS ? GetLastError() : ERROR_CANNOT_IMPERSONATE;
  // The spooler goes on with the client's call on this thread: as the system account, it would do so with every right.
  if (!ImpersonateAnonymousToken(GetCurrentThread())) RaiseFailFastException(nullptr, nullptr, 0);
  lostIdentity.Record(cause);
  lost_ = true;
  SetLastError(cause);
  return false;
}

std::optional<uint32_t> TakeLostIdentity() { return lostIdentity.Take(); }

std::vector<PrinterInfo> ListLocalPrinters() {
  DWORD count = 0;
  auto answer = Answer::Fetch([&](BYTE* buffer, DWORD size, DWORD* needed) {
    return EnumPrintersW(PRINTER_ENUM_LOCAL, nullptr, 2, buffer, size, needed, &count);
  });
  if (!answer) return {};
  std::vector<PrinterInfo> printers;
  for (const auto& record : answer->Records<PRINTER_INFO_2W>(count)) printers.push_back(Describe(record, *answer));
  return printers;
}

std::vector<PortListing> ListPorts() {
  DWORD count = 0;
  auto answer = Answer::Fetch(
      [&](BYTE* buffer, DWORD size, DWORD* needed) { return EnumPortsW(nullptr, 2, buffer, size, needed, &count); });
  if (!answer) return {};
  std::vector<PortListing> ports;
  for (const auto& record : answer->Records<PORT_INFO_2W>(count)) {
    ports.push_back({answer->Text(record.pPortName), answer->Text(record.pMonitorName)});
  }
  return ports;
}

void RefreshPorts() {
  DWORD needed = 0;
  DWORD count = 0;
  EnumPortsW(nullptr, 2, nullptr, 0, &needed, &count);
}

}  // namespace ulvermon::platform
