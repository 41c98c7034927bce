#pragma once

#include "settings/driver_setting_interface.h"

namespace ulvermon {

// What the two stores share: the prefix, and every operation that is another one in disguise. A single value is read
// as the first of its array, and a bool is an integer.
class CDriverSetting : public IDriverSetting {
 public:
  void SetPrefix(std::u16string_view prefix) final { prefix_ = prefix; }
  std::u16string MakeValueName(Key key) const;

  std::optional<int32_t> GetInt(Key key) const final;
  std::optional<bool> GetBool(Key key) const final;
  std::optional<std::vector<bool>> GetBoolArray(Key key) const final;
  std::optional<std::u16string> GetString(Key key) const final;
  std::optional<uint64_t> GetValue64(Key key) const final;
  std::optional<SettingRecordA> GetRecordA(Key key) const final;
  std::optional<SettingRecordB> GetRecordB(Key key) const final;
  std::optional<SettingShortRecord> GetShortRecord(Key key) const final;

  bool SetBool(Key key, bool value) final;
  bool SetBoolArray(Key key, const std::vector<bool>& values) final;
  bool SetStringW(Key key, const char16_t* text) final;
  bool SetRecordA(Key key, const SettingRecordA& record) final;
  bool SetRecordB(Key key, const SettingRecordB& record) final;
  bool SetShortRecord(Key key, const SettingShortRecord& record) final;

 private:
  std::u16string prefix_;
};

}  // namespace ulvermon
