#include "base/text.h"

#include <algorithm>
#include <limits>

namespace ulvermon {
namespace {

constexpr char16_t ToLower(char16_t c) { return c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c - u'A' + u'a') : c; }

template <class Char>
ParsedInt ParseDecimal(std::basic_string_view<Char> text) {
  size_t at = 0;
  while (at < text.size() && (text[at] == ' ' || (text[at] >= '\t' && text[at] <= '\r'))) ++at;
  const bool negative = at < text.size() && text[at] == '-';
  if (negative || (at < text.size() && text[at] == '+')) ++at;

  const size_t firstDigit = at;
  const int64_t limit = int64_t{std::numeric_limits<int32_t>::max()} + (negative ? 1 : 0);
  int64_t magnitude = 0;
  for (; at < text.size() && text[at] >= '0' && text[at] <= '9'; ++at) {
    magnitude = std::min(limit, magnitude * 10 + (text[at] - '0'));
  }
  if (at == firstDigit) return {};
  return {static_cast<int32_t>(negative ? -magnitude : magnitude), at};
}

// Takes the first character off a text that is not empty.
char32_t TakeCharacter(std::u16string_view& text) {
  constexpr char32_t kHighSurrogate = 0xD800, kLowSurrogate = 0xDC00, kSurrogateBits = 0x3FF, kReplacement = 0xFFFD;
  const char32_t unit = text.front();
  text.remove_prefix(1);
  if ((unit & ~kSurrogateBits) == kLowSurrogate) return kReplacement;
  if ((unit & ~kSurrogateBits) != kHighSurrogate) return unit;
  if (text.empty() || (text.front() & ~kSurrogateBits) != kLowSurrogate) return kReplacement;
  const char32_t low = text.front();
  text.remove_prefix(1);
  return 0x10000 + ((unit & kSurrogateBits) << 10 | (low & kSurrogateBits));
}

}  // namespace

bool EqualsIgnoreCase(std::u16string_view a, std::u16string_view b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                    [](char16_t x, char16_t y) { return ToLower(x) == ToLower(y); });
}

bool StartsWithIgnoreCase(std::u16string_view text, std::u16string_view prefix) {
  return EqualsIgnoreCase(text.substr(0, prefix.size()), prefix);
}

std::vector<std::u16string_view> Split(std::u16string_view text, char16_t separator) {
  std::vector<std::u16string_view> pieces;
  for (;;) {
    const size_t end = text.find(separator);
    pieces.push_back(text.substr(0, end));
    if (end == std::u16string_view::npos) return pieces;
    text.remove_prefix(end + 1);
  }
}

ParsedInt ParseInt(std::u16string_view text) { return ParseDecimal(text); }
ParsedInt ParseInt(std::string_view text) { return ParseDecimal(text); }

std::u16string Widen(std::string_view bytes) {
  const ByteView values = AsBytes(bytes);
  return {values.begin(), values.end()};
}

size_t EncodeUtf8(std::u16string_view text, MutableByteView out) {
  constexpr uint8_t kLeadMarks[] = {0x00, 0xC0, 0xE0, 0xF0};
  size_t size = 0;
  while (!text.empty()) {
    const char32_t c = TakeCharacter(text);
    size_t trailing = c < 0x80 ? 0 : c < 0x800 ? 1 : c < 0x10000 ? 2 : 3;
    if (out.size() - size <= trailing) break;
    out[size++] = static_cast<uint8_t>(kLeadMarks[trailing] | c >> (6 * trailing));
    while (trailing-- > 0) out[size++] = static_cast<uint8_t>(0x80 | (c >> (6 * trailing) & 0x3F));
  }
  return size;
}

std::string ToUtf8(std::u16string_view text) {
  Bytes bytes(3 * text.size());
  bytes.resize(EncodeUtf8(text, bytes));
  return {bytes.begin(), bytes.end()};
}

std::u16string TextFromBytes(ByteView bytes) {
  std::u16string text;
  while (const char16_t unit = ReadLittleEndian<char16_t>(bytes, 2 * text.size()).value_or(0)) text.push_back(unit);
  return text;
}

Bytes BytesFromText(std::u16string_view text) {
  Bytes bytes;
  bytes.reserve(2 * (text.size() + 1));
  for (char16_t unit : text) AppendLittleEndian(bytes, unit);
  AppendLittleEndian(bytes, u'\0');
  return bytes;
}

}  // namespace ulvermon
