#include "settings/driver_setting_printer_data.h"

#include "base/bytes.h"
#include "base/text.h"
#include "settings/driver_printer.h"

namespace ulvermon {
namespace {

namespace data_type = platform::data_type;

static_assert(sizeof(SettingRecordA) == 192 && sizeof(SettingRecordB) == 192 && sizeof(SettingShortRecord) == 144);

// A tail too short for an element is ignored.
template <typename T>
std::vector<T> WholeElements(ByteView bytes) {
  std::vector<T> elements(bytes.size() / sizeof(T));
  for (size_t i = 0; i < elements.size(); ++i) CopyBytes(MutableImageOf(elements[i]), Slice(bytes, i * sizeof(T)));
  return elements;
}

template <typename T>
ByteView ImageOfAll(std::span<const T> elements) {
  return {reinterpret_cast<const uint8_t*>(elements.data()), elements.size_bytes()};
}

// The strings up to the first empty one, or to the end of the bytes.
std::vector<std::u16string> SplitMultiString(ByteView bytes) {
  std::vector<std::u16string> texts;
  for (auto text = TextFromBytes(bytes); !text.empty(); text = TextFromBytes(bytes)) {
    bytes = Slice(bytes, (text.size() + 1) * sizeof(char16_t));
    texts.push_back(std::move(text));
  }
  return texts;
}

}  // namespace

std::optional<platform::PrinterData> CDriverSettingPrinterData::GetValue(Key key) const {
  return CDriverPrinter(printer_).GetDriverData(MakeValueName(key));
}

bool CDriverSettingPrinterData::SetValue(Key key, uint32_t type, ByteView bytes) {
  return CDriverPrinter(printer_).SetDriverDataVector(MakeValueName(key), type, bytes);
}

template <typename T>
std::optional<std::vector<T>> CDriverSettingPrinterData::GetBinaryArray(Key key) const {
  const auto bytes = GetBytes(key);
  if (!bytes) return std::nullopt;
  return WholeElements<T>(*bytes);
}

std::optional<std::vector<int32_t>> CDriverSettingPrinterData::GetIntArray(Key key) const {
  const auto value = GetValue(key);
  if (!value) return std::nullopt;
  switch (value->type) {
    case data_type::kString:
    case data_type::kExpandString:
      return std::vector{ParseInt(TextFromBytes(value->bytes)).value};
    case data_type::kBinary:
      return WholeElements<int32_t>(value->bytes);
    case data_type::kDword:
      if (const auto number = ReadLittleEndian<int32_t>(value->bytes)) return std::vector{*number};
      return std::nullopt;
    default:
      return std::nullopt;
  }
}

std::optional<std::vector<std::u16string>> CDriverSettingPrinterData::GetStringList(Key key) const {
  const auto value = GetValue(key);
  if (!value) return std::nullopt;
  switch (value->type) {
    case data_type::kString:
    case data_type::kExpandString:
      return std::vector{TextFromBytes(value->bytes)};
    case data_type::kMultiString:
      return SplitMultiString(value->bytes);
    default:
      return std::nullopt;
  }
}

std::optional<Bytes> CDriverSettingPrinterData::GetBytes(Key key) const {
  auto value = GetValue(key);
  if (!value || value->type != data_type::kBinary) return std::nullopt;
  return std::move(value->bytes);
}

std::optional<std::vector<uint64_t>> CDriverSettingPrinterData::GetValue64Array(Key key) const {
  return GetBinaryArray<uint64_t>(key);
}

std::optional<std::vector<SettingRecordA>> CDriverSettingPrinterData::GetRecordAArray(Key key) const {
  return GetBinaryArray<SettingRecordA>(key);
}

std::optional<std::vector<SettingRecordB>> CDriverSettingPrinterData::GetRecordBArray(Key key) const {
  return GetBinaryArray<SettingRecordB>(key);
}

std::optional<std::vector<SettingShortRecord>> CDriverSettingPrinterData::GetShortRecordArray(Key key) const {
  return GetBinaryArray<SettingShortRecord>(key);
}

bool CDriverSettingPrinterData::SetInt(Key key, int32_t value) {
  return SetValue(key, data_type::kDword, ImageOf(value));
}

bool CDriverSettingPrinterData::SetIntArray(Key key, std::span<const int32_t> values) {
  return SetBytes(key, ImageOfAll(values));
}

bool CDriverSettingPrinterData::SetString(Key key, std::u16string_view text) {
  return SetValue(key, data_type::kString, BytesFromText(text));
}

bool CDriverSettingPrinterData::SetStringList(Key key, std::span<const std::u16string> texts) {
  Bytes bytes;
  for (const auto& text : texts) Append(bytes, BytesFromText(text));
  AppendLittleEndian(bytes, u'\0');
  return SetValue(key, data_type::kMultiString, bytes);
}

bool CDriverSettingPrinterData::SetBytes(Key key, ByteView bytes) { return SetValue(key, data_type::kBinary, bytes); }

bool CDriverSettingPrinterData::SetValue64(Key key, uint64_t value) { return SetBytes(key, ImageOf(value)); }

bool CDriverSettingPrinterData::SetRecordAArray(Key key, std::span<const SettingRecordA> records) {
  return SetBytes(key, ImageOfAll(records));
}

bool CDriverSettingPrinterData::SetRecordBArray(Key key, std::span<const SettingRecordB> records) {
  return SetBytes(key, ImageOfAll(records));
}

bool CDriverSettingPrinterData::SetShortRecordArray(Key key, std::span<const SettingShortRecord> records) {
  return SetBytes(key, ImageOfAll(records));
}

}  // namespace ulvermon
