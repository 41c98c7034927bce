#include "settings/driver_setting.h"

#include <utility>

namespace ulvermon {
namespace {

template <typename T>
std::optional<T> First(std::optional<std::vector<T>> values) {
  if (!values || values->empty()) return std::nullopt;
  return std::move(values->front());
}

}  // namespace

std::u16string CDriverSetting::MakeValueName(Key key) const { return prefix_ + std::u16string(key); }

std::optional<int32_t> CDriverSetting::GetInt(Key key) const { return First(GetIntArray(key)); }

std::optional<bool> CDriverSetting::GetBool(Key key) const {
  const auto value = GetInt(key);
  if (!value) return std::nullopt;
  return *value != 0;
}

std::optional<std::vector<bool>> CDriverSetting::GetBoolArray(Key key) const {
  const auto values = GetIntArray(key);
  if (!values) return std::nullopt;
  return std::vector<bool>(values->begin(), values->end());
}

std::optional<std::u16string> CDriverSetting::GetString(Key key) const { return First(GetStringList(key)); }

std::optional<uint64_t> CDriverSetting::GetValue64(Key key) const { return First(GetValue64Array(key)); }

std::optional<SettingRecordA> CDriverSetting::GetRecordA(Key key) const { return First(GetRecordAArray(key)); }

std::optional<SettingRecordB> CDriverSetting::GetRecordB(Key key) const { return First(GetRecordBArray(key)); }

std::optional<SettingShortRecord> CDriverSetting::GetShortRecord(Key key) const {
  return First(GetShortRecordArray(key));
}

bool CDriverSetting::SetBool(Key key, bool value) { return SetInt(key, value ? 1 : 0); }

bool CDriverSetting::SetBoolArray(Key key, const std::vector<bool>& values) {
  return SetIntArray(key, std::vector<int32_t>(values.begin(), values.end()));
}

bool CDriverSetting::SetStringW(Key key, const char16_t* text) { return text != nullptr && SetString(key, text); }

bool CDriverSetting::SetRecordA(Key key, const SettingRecordA& record) { return SetRecordAArray(key, {&record, 1}); }

bool CDriverSetting::SetRecordB(Key key, const SettingRecordB& record) { return SetRecordBArray(key, {&record, 1}); }

bool CDriverSetting::SetShortRecord(Key key, const SettingShortRecord& record) {
  return SetShortRecordArray(key, {&record, 1});
}

}  // namespace ulvermon
