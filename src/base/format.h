#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>

namespace ulvermon {

// Outside text for a log line. Its percent signs are doubled, so that they survive the back end's second pass.
struct Verbatim {
  Verbatim(const char16_t* from) : text(from ? from : u"(null)") {}
  Verbatim(std::u16string_view from) : text(from) {}
  std::u16string_view text;
};

// One argument of a format. It knows what it is, so a format that does not fit its arguments reads nothing wrong.
// It borrows a text, and so must not outlive the call.
struct FormatArg {
  enum class Kind { Number, Text, VerbatimText };

  template <class T>
  requires std::is_integral_v<T> || std::is_enum_v<T> FormatArg(T value) : number(static_cast<uint64_t>(value)) {}

  template <class T>
  requires(!std::is_same_v<std::remove_cv_t<T>, char16_t> && !std::is_same_v<std::remove_cv_t<T>, char>)
      FormatArg(T* pointer)
      : number(reinterpret_cast<uintptr_t>(pointer)) {}

  FormatArg(std::nullptr_t) : FormatArg(static_cast<const char16_t*>(nullptr)) {}
  FormatArg(const char16_t* from)
      : kind(Kind::Text), number(reinterpret_cast<uintptr_t>(from)), text(Verbatim(from).text) {}
  FormatArg(std::u16string_view from) : kind(Kind::Text), text(from) {}
  FormatArg(const std::u16string& from) : kind(Kind::Text), text(from) {}
  FormatArg(Verbatim from) : kind(Kind::VerbatimText), text(from.text) {}

  Kind kind = Kind::Number;
  uint64_t number = 0;
  std::u16string_view text;
};

using FormatArgs = std::span<const FormatArg>;

template <class... Args>
std::array<FormatArg, sizeof...(Args)> MakeFormatArgs(const Args&... args) {
  return {FormatArg(args)...};
}

// What a format does with the controls of its arguments' texts (%s, %c): a log line escapes them, so that an outside
// text cannot end the line or forge another. The format's own characters always stand as they are.
enum class ArgumentControls {
  AsTheyStand,
  // "\r", "\n" and "\t", else "\x1B" or, past a byte, "\u2028", for the C0 and C1 controls, delete, and the two
  // separators that end a line as a line feed does.
  Escaped,
};

// printf with Windows' meanings: %s is UTF-16 text, a null text is "(null)", %p is 16 upper-case digits, and %d, %u,
// %x and %X take 32 bits unless marked ll or I64. "%%" gives "%". A conversion that is unknown, or has no argument
// left, stays as it is written.
//
// Fills `out` as far as it goes, always terminated, and answers the length of the uncut text. An escape is kept whole
// or not at all, and nothing is kept after a cut. Allocates nothing.
size_t FormatInto(std::span<char16_t> out, std::u16string_view format, FormatArgs args = {},
                  ArgumentControls controls = ArgumentControls::AsTheyStand);

std::u16string FormatList(std::u16string_view format, FormatArgs args);

template <class... Args>
std::u16string Format(std::u16string_view format, const Args&... args) {
  return FormatList(format, MakeFormatArgs(args...));
}

}  // namespace ulvermon
