#pragma once

#include "platform/spooler.h"
#include "settings/driver_setting.h"

namespace ulvermon {

// The typed store: one driver-data value for each key, of the registry type that fits its kind. It holds every kind,
// creates values that are missing and keeps no copy of any.
class CDriverSettingPrinterData final : public CDriverSetting {
 public:
  // The handle stays the caller's and must stay open while the store is used. With a null one every operation fails.
  explicit CDriverSettingPrinterData(platform::PrinterHandle printer) : printer_(printer) {}

  std::optional<std::vector<int32_t>> GetIntArray(Key key) const override;
  std::optional<std::vector<std::u16string>> GetStringList(Key key) const override;
  std::optional<std::vector<uint8_t>> GetBytes(Key key) const override;
  std::optional<std::vector<uint64_t>> GetValue64Array(Key key) const override;
  std::optional<std::vector<SettingRecordA>> GetRecordAArray(Key key) const override;
  std::optional<std::vector<SettingRecordB>> GetRecordBArray(Key key) const override;
  std::optional<std::vector<SettingShortRecord>> GetShortRecordArray(Key key) const override;

  bool SetInt(Key key, int32_t value) override;
  bool SetIntArray(Key key, std::span<const int32_t> values) override;
  bool SetString(Key key, std::u16string_view text) override;
  bool SetStringList(Key key, std::span<const std::u16string> texts) override;
  bool SetBytes(Key key, std::span<const uint8_t> bytes) override;
  bool SetValue64(Key key, uint64_t value) override;
  bool SetRecordAArray(Key key, std::span<const SettingRecordA> records) override;
  bool SetRecordBArray(Key key, std::span<const SettingRecordB> records) override;
  bool SetShortRecordArray(Key key, std::span<const SettingShortRecord> records) override;

 private:
  std::optional<platform::PrinterData> GetValue(Key key) const;
  bool SetValue(Key key, uint32_t type, std::span<const uint8_t> bytes);

  template <typename T>
  std::optional<std::vector<T>> GetBinaryArray(Key key) const;

  platform::PrinterHandle printer_;
};

}  // namespace ulvermon
