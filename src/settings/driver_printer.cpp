#include "settings/driver_printer.h"

#include "base/error_codes.h"

namespace ulvermon {
namespace {

constexpr std::u16string_view kDriverDataKey = u"PrinterDriverData";
constexpr std::u16string_view kCommandJobName = u"Command Analyzer";
constexpr std::u16string_view kRawDataType = u"RAW";

}  // namespace

CDriverPrinter::CDriverPrinter(platform::PrinterHandle handle) : printer_(platform::Printer::Borrow(handle)) {
  if (auto info = GetPrinterInfo(platform::PrinterInfoLevel::NameAndAttributes)) name_ = std::move(info->name);
}

bool CDriverPrinter::Open() {
  // To the spooler an empty name is not a printer but the print server itself.
  if (name_.empty()) return false;
  auto reopened = platform::Printer::Open(name_, platform::PrinterAccess::All);
  if (!reopened) return false;
  printer_ = std::move(*reopened);
  return true;
}

bool CDriverPrinter::Close() {
  if (!printer_.Close()) return false;
  name_.clear();
  return true;
}

std::optional<platform::PrinterInfo> CDriverPrinter::GetPrinterInfo(platform::PrinterInfoLevel level) const {
  return printer_.Info(level);
}

std::optional<platform::PrinterData> CDriverPrinter::GetDriverData(std::u16string_view valueName) const {
  auto value = printer_.ReadData(kDriverDataKey, valueName);
  if (!value || value->bytes.empty()) return std::nullopt;
  return value;
}

bool CDriverPrinter::SetDriverData(std::u16string_view valueName, uint32_t type, const void* data, size_t size) {
  if (data == nullptr && size != 0) return false;
  return SetDriverDataVector(valueName, type, {static_cast<const uint8_t*>(data), size});
}

bool CDriverPrinter::SetDriverDataVector(std::u16string_view valueName, uint32_t type, std::span<const uint8_t> bytes) {
  const auto write = [&] { return printer_.WriteData(kDriverDataKey, valueName, type, bytes); };
  const uint32_t result = write();
  if (result == error::kAccessDenied) return Open() && write() == error::kSuccess;
  return result == error::kSuccess;
}

std::optional<uint32_t> CDriverPrinter::WriteRaw(std::span<const uint8_t> bytes) {
  if (bytes.empty() || !IsReadyForCommands()) return std::nullopt;
  if (!printer_.BeginDocument(kCommandJobName, kRawDataType)) return std::nullopt;
  const auto written = WritePage(bytes);
  printer_.FinishDocument();
  return written;
}

bool CDriverPrinter::IsReadyForCommands() const {
  const auto info = GetPrinterInfo(platform::PrinterInfoLevel::Status);
  return info && (info->status == 0 || info->status == platform::printer_status::kTonerLow);
}

std::optional<uint32_t> CDriverPrinter::WritePage(std::span<const uint8_t> bytes) const {
  if (!printer_.BeginPage()) return std::nullopt;
  const auto written = printer_.Write(bytes);
  printer_.FinishPage();
  return written;
}

}  // namespace ulvermon
