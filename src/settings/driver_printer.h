#pragma once

#include "platform/spooler.h"
#include "settings/raw_writer.h"

namespace ulvermon {

// A printer as the setting stores use it. It starts on its caller's handle, which it never closes, and opens one of
// its own with full access when a write is refused. Used by one thread, for the length of one store operation.
class CDriverPrinter final : public IRawWriter {
 public:
  // A null handle is accepted; every operation then fails.
  explicit CDriverPrinter(platform::PrinterHandle handle);

  // Goes over to a handle of its own with full access. A failure changes nothing.
  bool Open();
  bool Close();

  std::optional<platform::PrinterInfo> GetPrinterInfo(platform::PrinterInfoLevel level) const;

  // A value of no bytes counts as missing.
  std::optional<platform::PrinterData> GetDriverData(std::u16string_view valueName) const;
  bool SetDriverData(std::u16string_view valueName, uint32_t type, const void* data, size_t size);
  bool SetDriverDataVector(std::u16string_view valueName, uint32_t type, std::span<const uint8_t> bytes);

  // Spools the bytes as a RAW job of their own, but only to a printer that has no trouble worse than low toner.
  std::optional<uint32_t> WriteRaw(std::span<const uint8_t> bytes) override;

 private:
  bool IsReadyForCommands() const;
  std::optional<uint32_t> WritePage(std::span<const uint8_t> bytes) const;

  platform::Printer printer_;
  std::u16string name_;
};

}  // namespace ulvermon
