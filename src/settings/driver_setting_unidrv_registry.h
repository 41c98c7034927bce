#pragma once

#include "platform/spooler.h"
#include "settings/driver_setting.h"

namespace ulvermon {

// The keyword store. The driver keeps its feature settings in one driver-data value, "FeatureKeyword": a run of
// entries "keyword\0value\0\n", with its length in "FeatureKeywordSize". The first character of a value is its tag:
//
//   I12, I_12    the integers 12 and -12
//   Stext        a string in the system's ANSI code page
//   B0AFF        bytes in hexadecimal
//   true, false  written by the driver only
//
// The store changes the values of keywords that the blob already has, and never adds or removes one. It reads the
// blob once, so it sees its own writes but not later ones by others, and every write stores the whole blob.
class CDriverSettingUniDrvRegistry final : public CDriverSetting {
 public:
  // The handle stays the caller's and must stay open while the store is used. With a null one every operation fails.
  explicit CDriverSettingUniDrvRegistry(platform::PrinterHandle printer);

  // Empty for a name that is not one of the driver's feature keys.
  static std::string KeyToFeatureKeyword(std::u16string_view valueName);

  std::optional<std::vector<int32_t>> GetIntArray(Key key) const override;
  std::optional<std::vector<std::u16string>> GetStringList(Key key) const override;
  std::optional<std::vector<uint8_t>> GetBytes(Key key) const override;

  bool SetInt(Key key, int32_t value) override;
  // A value holds one integer or one string, so arrays and lists of any other length are refused.
  bool SetIntArray(Key key, std::span<const int32_t> values) override;
  bool SetStringList(Key key, std::span<const std::u16string> texts) override;
  // Refuses a text that holds a NUL or takes more than 1022 bytes in the code page.
  bool SetString(Key key, std::u16string_view text) override;
  // Stores the first 511 bytes and drops the rest.
  bool SetBytes(Key key, std::span<const uint8_t> bytes) override;

  // The blob has no form for these kinds.
  std::optional<std::vector<uint64_t>> GetValue64Array(Key) const override { return std::nullopt; }
  std::optional<std::vector<SettingRecordA>> GetRecordAArray(Key) const override { return std::nullopt; }
  std::optional<std::vector<SettingRecordB>> GetRecordBArray(Key) const override { return std::nullopt; }
  std::optional<std::vector<SettingShortRecord>> GetShortRecordArray(Key) const override { return std::nullopt; }
  bool SetValue64(Key, uint64_t) override { return false; }
  bool SetRecordAArray(Key, std::span<const SettingRecordA>) override { return false; }
  bool SetRecordBArray(Key, std::span<const SettingRecordB>) override { return false; }
  bool SetShortRecordArray(Key, std::span<const SettingShortRecord>) override { return false; }

 private:
  bool ReadFeatureKeyword();
  bool StoreFeatureKeyword() const;
  // A view into blob_.
  std::optional<std::string_view> FindValue(Key key) const;
  bool WriteValue(Key key, std::string_view text);

  platform::PrinterHandle printer_;
  std::string blob_;
  uint32_t blobType_ = 0;
};

}  // namespace ulvermon
