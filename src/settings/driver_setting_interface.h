#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace ulvermon {

// The driver's own records. They are moved as whole byte images and nothing here looks inside them.
struct SettingRecordA {
  std::array<uint8_t, 192> image{};
  bool operator==(const SettingRecordA&) const = default;
};
struct SettingRecordB {
  std::array<uint8_t, 192> image{};
  bool operator==(const SettingRecordB&) const = default;
};
struct SettingShortRecord {
  std::array<uint8_t, 144> image{};
  bool operator==(const SettingShortRecord&) const = default;
};

// Typed settings in a printer's driver data, where the printer driver reads them. A failure, a kind that the store
// cannot hold included, is an empty answer or false and is never logged. A store is used by one thread at a time.
class IDriverSetting {
 public:
  using Key = std::u16string_view;

  virtual ~IDriverSetting() = default;

  // Every key is looked up with this in front of it.
  virtual void SetPrefix(std::u16string_view prefix) = 0;

  virtual std::optional<int32_t> GetInt(Key key) const = 0;
  virtual std::optional<std::vector<int32_t>> GetIntArray(Key key) const = 0;
  virtual std::optional<bool> GetBool(Key key) const = 0;
  virtual std::optional<std::vector<bool>> GetBoolArray(Key key) const = 0;
  virtual std::optional<std::u16string> GetString(Key key) const = 0;
  virtual std::optional<std::vector<std::u16string>> GetStringList(Key key) const = 0;
  virtual std::optional<std::vector<uint8_t>> GetBytes(Key key) const = 0;
  virtual std::optional<uint64_t> GetValue64(Key key) const = 0;
  virtual std::optional<std::vector<uint64_t>> GetValue64Array(Key key) const = 0;
  virtual std::optional<SettingRecordA> GetRecordA(Key key) const = 0;
  virtual std::optional<std::vector<SettingRecordA>> GetRecordAArray(Key key) const = 0;
  virtual std::optional<SettingRecordB> GetRecordB(Key key) const = 0;
  virtual std::optional<std::vector<SettingRecordB>> GetRecordBArray(Key key) const = 0;
  virtual std::optional<SettingShortRecord> GetShortRecord(Key key) const = 0;
  virtual std::optional<std::vector<SettingShortRecord>> GetShortRecordArray(Key key) const = 0;

  virtual bool SetInt(Key key, int32_t value) = 0;
  virtual bool SetIntArray(Key key, std::span<const int32_t> values) = 0;
  virtual bool SetBool(Key key, bool value) = 0;
  virtual bool SetBoolArray(Key key, const std::vector<bool>& values) = 0;
  virtual bool SetString(Key key, std::u16string_view text) = 0;
  virtual bool SetStringW(Key key, const char16_t* text) = 0;
  virtual bool SetStringList(Key key, std::span<const std::u16string> texts) = 0;
  virtual bool SetBytes(Key key, std::span<const uint8_t> bytes) = 0;
  virtual bool SetValue64(Key key, uint64_t value) = 0;
  virtual bool SetRecordA(Key key, const SettingRecordA& record) = 0;
  virtual bool SetRecordAArray(Key key, std::span<const SettingRecordA> records) = 0;
  virtual bool SetRecordB(Key key, const SettingRecordB& record) = 0;
  virtual bool SetRecordBArray(Key key, std::span<const SettingRecordB> records) = 0;
  virtual bool SetShortRecord(Key key, const SettingShortRecord& record) = 0;
  virtual bool SetShortRecordArray(Key key, std::span<const SettingShortRecord> records) = 0;
};

}  // namespace ulvermon
