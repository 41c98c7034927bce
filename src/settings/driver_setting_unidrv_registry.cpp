#include "settings/driver_setting_unidrv_registry.h"

#include <algorithm>
#include <cstdlib>

#include "base/bytes.h"
#include "base/text.h"
#include "platform/code_page.h"
#include "settings/driver_printer.h"
#include "settings/feature_keys.h"

namespace ulvermon {
namespace {

constexpr std::u16string_view kBlobValueName = u"FeatureKeyword";
constexpr std::u16string_view kSizeValueName = u"FeatureKeywordSize";

constexpr std::string_view kIntTag = "I";
constexpr std::string_view kNegativeIntTag = "I_";
constexpr std::string_view kStringTag = "S";
constexpr std::string_view kBytesTag = "B";
constexpr std::string_view kEntryEnd("\0\n", 2);

// A value with its tag and its terminator is at most 1024 bytes long.
constexpr size_t kMaxValueLength = 1022;
constexpr size_t kMaxBytes = kMaxValueLength / 2;

// The value of the first entry with that keyword, as a view into the blob. A value that the blob's end cuts off
// reaches to that end; a keyword that it cuts off is no entry.
std::optional<std::string_view> FindEntry(std::string_view blob, std::string_view keyword) {
  for (size_t end; (end = blob.find('\0')) != std::string_view::npos;) {
    const bool matches = blob.substr(0, end) == keyword;
    blob.remove_prefix(end + 1);
    const std::string_view value = blob.substr(0, blob.find('\0'));
    if (matches) return value;
    blob.remove_prefix(std::min(blob.size(), value.size() + kEntryEnd.size()));
  }
  return std::nullopt;
}

// Puts in whatever is missing of the bytes that end an entry.
void CompleteEntry(std::string& blob, size_t position) {
  for (const char expected : kEntryEnd) {
    if (position == blob.size() || blob[position] != expected) blob.insert(position, 1, expected);
    ++position;
  }
}

std::optional<std::string_view> AfterTag(std::optional<std::string_view> value, std::string_view tag) {
  if (!value || !value->starts_with(tag)) return std::nullopt;
  return value->substr(tag.size());
}

// Anything but a hexadecimal digit counts as 0.
int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return 0;
}

// An odd last digit is a byte of its own.
Bytes HexToBytes(std::string_view hex) {
  Bytes bytes;
  for (size_t i = 0; i < hex.size(); i += 2) {
    int byte = 0;
    for (const char digit : hex.substr(i, 2)) byte = byte << 4 | HexDigit(digit);
    bytes.push_back(static_cast<uint8_t>(byte));
  }
  return bytes;
}

std::string BytesToHex(ByteView bytes) {
  constexpr std::string_view kDigits = "0123456789ABCDEF";
  std::string hex;
  for (const uint8_t byte : bytes) hex += {kDigits[byte >> 4], kDigits[byte & 0xF]};
  return hex;
}

std::vector<int32_t> LittleEndianInts(ByteView bytes) {
  std::vector<int32_t> values;
  while (const auto value = ReadLittleEndian<int32_t>(bytes, values.size() * sizeof(int32_t))) values.push_back(*value);
  return values;
}

// The sign is turned in the text and not in the number: the lowest integer has no positive twin.
int32_t ParseNegated(std::string_view text) {
  const ParsedInt parsed = ParseInt(text);
  if (parsed.value == 0) return 0;
  const std::string digits(text.substr(text.find_first_of("0123456789")));
  return ParseInt(parsed.value > 0 ? '-' + digits : digits).value;
}

}  // namespace

CDriverSettingUniDrvRegistry::CDriverSettingUniDrvRegistry(platform::PrinterHandle printer) : printer_(printer) {
  ReadFeatureKeyword();
}

std::string CDriverSettingUniDrvRegistry::KeyToFeatureKeyword(std::u16string_view valueName) {
  if (std::find(kFeatureKeys.begin(), kFeatureKeys.end(), valueName) == kFeatureKeys.end()) return {};
  std::string keyword = ToUtf8(valueName);
  std::replace(keyword.begin(), keyword.end(), '.', '_');
  return keyword;
}

std::optional<std::vector<int32_t>> CDriverSettingUniDrvRegistry::GetIntArray(Key key) const {
  const auto value = FindValue(key);
  if (const auto hex = AfterTag(value, kBytesTag)) return LittleEndianInts(HexToBytes(*hex));
  if (const auto digits = AfterTag(value, kNegativeIntTag)) return std::vector{ParseNegated(*digits)};
  if (const auto digits = AfterTag(value, kIntTag)) return std::vector{ParseInt(*digits).value};
  if (const auto digits = AfterTag(value, kStringTag)) return std::vector{ParseInt(*digits).value};
  if (value == "true") return std::vector{1};
  if (value == "false") return std::vector{0};
  return std::nullopt;
}

std::optional<std::vector<std::u16string>> CDriverSettingUniDrvRegistry::GetStringList(Key key) const {
  const auto text = AfterTag(FindValue(key), kStringTag);
  if (!text) return std::nullopt;
  return std::vector{platform::FromAnsi(*text)};
}

std::optional<Bytes> CDriverSettingUniDrvRegistry::GetBytes(Key key) const {
  const auto hex = AfterTag(FindValue(key), kBytesTag);
  if (!hex) return std::nullopt;
  return HexToBytes(*hex);
}

bool CDriverSettingUniDrvRegistry::SetInt(Key key, int32_t value) {
  const std::string_view tag = value < 0 ? kNegativeIntTag : kIntTag;
  return WriteValue(key, std::string(tag) + std::to_string(std::abs(int64_t{value})));
}

bool CDriverSettingUniDrvRegistry::SetIntArray(Key key, std::span<const int32_t> values) {
  return values.size() == 1 && SetInt(key, values.front());
}

bool CDriverSettingUniDrvRegistry::SetString(Key key, std::u16string_view text) {
  const std::string ansi = platform::ToAnsi(text);
  // A NUL would end the value early and make another entry of the rest.
  if (ansi.size() > kMaxValueLength || ansi.find('\0') != std::string::npos) return false;
  return WriteValue(key, std::string(kStringTag) + ansi);
}

bool CDriverSettingUniDrvRegistry::SetStringList(Key key, std::span<const std::u16string> texts) {
  return texts.size() == 1 && SetString(key, texts.front());
}

bool CDriverSettingUniDrvRegistry::SetBytes(Key key, ByteView bytes) {
  return !bytes.empty() && WriteValue(key, std::string(kBytesTag) + BytesToHex(Slice(bytes, 0, kMaxBytes)));
}

bool CDriverSettingUniDrvRegistry::ReadFeatureKeyword() {
  const auto value = CDriverPrinter(printer_).GetDriverData(kBlobValueName);
  if (!value) return false;
  blob_ = AsChars(value->bytes);
  blobType_ = value->type;
  return true;
}

bool CDriverSettingUniDrvRegistry::StoreFeatureKeyword() const {
  const auto size = static_cast<uint32_t>(blob_.size());
  return CDriverPrinter(printer_).SetDriverDataVector(kBlobValueName, blobType_, AsBytes(blob_)) &&
         CDriverPrinter(printer_).SetDriverData(kSizeValueName, platform::data_type::kDword, &size, sizeof(size));
}

std::optional<std::string_view> CDriverSettingUniDrvRegistry::FindValue(Key key) const {
  const std::string keyword = KeyToFeatureKeyword(MakeValueName(key));
  if (keyword.empty()) return std::nullopt;
  return FindEntry(blob_, keyword);
}

bool CDriverSettingUniDrvRegistry::WriteValue(Key key, std::string_view text) {
  if (blob_.empty() && !ReadFeatureKeyword()) return false;
  const auto old = FindValue(key);
  if (!old) return false;
  const auto position = static_cast<size_t>(old->data() - blob_.data());
  blob_.replace(position, old->size(), text);
  CompleteEntry(blob_, position + text.size());
  return StoreFeatureKeyword();
}

}  // namespace ulvermon
