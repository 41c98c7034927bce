#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/bytes.h"

namespace ulvermon {

// The longest name or path that Windows' classic interfaces carry, without and with its terminator.
constexpr size_t kMaxNameLength = 259;
constexpr size_t kNameCapacity = kMaxNameLength + 1;

// A null text is an empty one.
constexpr std::u16string_view ViewOf(const char16_t* text) { return text ? text : u""; }

constexpr bool Contains(std::u16string_view text, std::u16string_view part) {
  return text.find(part) != std::u16string_view::npos;
}

// Takes `prefix` off the front of `text`, when it stands there.
constexpr bool Skip(std::u16string_view& text, std::u16string_view prefix) {
  if (!text.starts_with(prefix)) return false;
  text.remove_prefix(prefix.size());
  return true;
}

// Only the letters A to Z have a case here.
bool EqualsIgnoreCase(std::u16string_view a, std::u16string_view b);
bool StartsWithIgnoreCase(std::u16string_view text, std::u16string_view prefix);

// Every piece between separators, the empty ones included.
std::vector<std::u16string_view> Split(std::u16string_view text, char16_t separator);

struct ParsedInt {
  int32_t value = 0;
  size_t length = 0;  // characters consumed; 0 when there was no digit
};

// The decimal number that starts a text, read as the C library reads it: leading blanks and a sign are allowed, the
// first non-digit ends it, and a number out of range gives the nearest limit.
ParsedInt ParseInt(std::u16string_view text);
ParsedInt ParseInt(std::string_view text);

// One character for each byte.
std::u16string Widen(std::string_view bytes);

// Writes at most three bytes for each unit of `text`, whole characters only, and answers how many. A lone surrogate
// becomes U+FFFD.
size_t EncodeUtf8(std::u16string_view text, MutableByteView out);
std::string ToUtf8(std::u16string_view text);

// The UTF-16 text in `bytes`, up to its terminator or else its last whole character.
std::u16string TextFromBytes(ByteView bytes);

// The UTF-16 bytes of `text` and its terminator.
Bytes BytesFromText(std::u16string_view text);

}  // namespace ulvermon
