/*
 * Formats printf-like text into a buffer of fixed size, driven by a list of typed arguments
 * instead of varargs. FormatInto walks the format, copies plain stretches and hands each
 * conversion it recognizes, with the next argument, to PutArgument. All text passes through one
 * Output, which goes on counting after the room is full, so the result is the full length even
 * when the text was cut. FormatList relies on that to measure first and write second.
 */
#include "base/format.h"

#include <algorithm>
#include <optional>

#include "base/text.h"

namespace ulvermon {
namespace {

// Counts everything, and keeps what fits.
class Output {
 public:
  // One place is set aside for the terminator. An empty room keeps nothing, not even that, and
  // serves only to count.
  explicit Output(std::span<char16_t> room) : room_(room), free_(room.empty() ? 0 : room.size() - 1) {}

  void Put(std::u16string_view text) { Keep(text, std::min(text.size(), free_)); }

  // Keeps all of `text` or none of it, and then nothing more.
  void PutWhole(std::u16string_view text) { Keep(text, text.size() <= free_ ? text.size() : 0); }

  void Repeat(char16_t c, size_t count) {
    const size_t kept = std::min(count, free_);
    std::fill_n(room_.data() + kept_, kept, c);
    Counted(kept, count);
  }

  size_t Finish() {
    if (!room_.empty()) room_[kept_] = 0;
    return length_;
  }

 private:
  void Keep(std::u16string_view text, size_t kept) {
    if (kept != 0) text.copy(room_.data() + kept_, kept);
    Counted(kept, text.size());
  }

  // Once anything is cut, the free room drops to 0, so no shorter piece can slip in behind the gap
  // and what is kept is always a true beginning of the text. With 2 places free, a four-character
  // escape keeps nothing and closes the output, yet adds 4 to the length.
  void Counted(size_t kept, size_t length) {
    kept_ += kept;
    free_ = kept == length ? free_ - kept : 0;
    length_ += length;
  }

  std::span<char16_t> room_;
  size_t free_;  // past what is kept, before the terminator
  size_t kept_ = 0;
  size_t length_ = 0;
};

// What stands after a percent sign: [0][width][l|ll|I64]letter.
struct Conversion {
  bool zeroFill = false;
  size_t width = 0;
  bool wide = false;
  char16_t letter = 0;
};

// Takes a conversion off the front of `format`, which is left alone when it starts with none that we know.
std::optional<Conversion> TakeConversion(std::u16string_view& format) {
  constexpr size_t kMaxWidth = 4096;
  constexpr std::u16string_view kLetters = u"diuxXpsc";
  // Works on a copy, so a failure halfway leaves the caller's format untouched.
  std::u16string_view rest = format;
  Conversion conversion;
  conversion.zeroFill = Skip(rest, u"0");
  for (; !rest.empty() && rest.front() >= u'0' && rest.front() <= u'9'; rest.remove_prefix(1)) {
    // Capped at every digit, so a long run of digits cannot overflow: 99999 ends as 4096.
    conversion.width = std::min(kMaxWidth, conversion.width * 10 + (rest.front() - u'0'));
  }
  conversion.wide = Skip(rest, u"ll") || Skip(rest, u"I64");
  Skip(rest, u"l");  // a long has 32 bits on Windows
  if (rest.empty() || kLetters.find(rest.front()) == std::u16string_view::npos) return std::nullopt;
  conversion.letter = rest.front();
  format = rest.substr(1);
  return conversion;
}

void PutNumber(Output& out, Conversion conversion, uint64_t value) {
  // A pointer ignores the width and flags it was given and always takes 16 digits: 0x12345678
  // prints as 0000000012345678.
  if (conversion.letter == u'p') conversion = {.zeroFill = true, .width = 16, .wide = true, .letter = u'X'};
  const bool hexadecimal = conversion.letter == u'x' || conversion.letter == u'X';
  const bool isSigned = !hexadecimal && conversion.letter != u'u';
  // Without a wide prefix only the low 32 bits count. A stored 0xFFFFFFFF prints as -1 with d, as
  // 4294967295 with u and as ffffffff with x.
  if (!conversion.wide)
    value = isSigned ? static_cast<uint64_t>(static_cast<int32_t>(value)) : static_cast<uint32_t>(value);
  const bool negative = isSigned && static_cast<int64_t>(value) < 0;
  // Negated as an unsigned number, because the lowest 64-bit value has no positive signed
  // counterpart.
  if (negative) value = 0 - value;

  const char16_t* const alphabet = conversion.letter == u'X' ? u"0123456789ABCDEF" : u"0123456789abcdef";
  const uint64_t radix = hexadecimal ? 16 : 10;
  // Room for the longest case, the 20 decimal digits of the greatest 64-bit value; the sign is put
  // separately.
  std::array<char16_t, 20> digits;
  size_t first = digits.size();
  do {
    digits[--first] = alphabet[value % radix];
    value /= radix;
  } while (value != 0);

  const size_t length = digits.size() - first + (negative ? 1 : 0);
  // Spaces go before the sign and zeros after it: -42 in a width of 6 is three spaces and -42, or
  // -00042 with zero fill.
  const size_t fill = conversion.width - std::min(conversion.width, length);
  if (!conversion.zeroFill) out.Repeat(u' ', fill);
  if (negative) out.Put(u"-");
  if (conversion.zeroFill) out.Repeat(u'0', fill);
  out.Put({&digits[first], digits.size() - first});
}

struct NamedEscape {
  char16_t character;
  std::u16string_view written;
};

constexpr NamedEscape kNamedEscapes[] = {{u'\r', u"\\r"}, {u'\n', u"\\n"}, {u'\t', u"\\t"}};

bool IsControl(char16_t c) { return c < 0x20 || (c >= 0x7F && c <= 0x9F) || c == 0x2028 || c == 0x2029; }

void PutEscape(Output& out, char16_t c) {
  const auto named = std::ranges::find(kNamedEscapes, c, &NamedEscape::character);
  if (named != std::end(kNamedEscapes)) return out.PutWhole(named->written);
  const bool byte = c <= 0xFF;
  std::array<char16_t, 7> room;
  Output escape(room);
  escape.Put(byte ? u"\\x" : u"\\u");
  PutNumber(escape, {.zeroFill = true, .width = byte ? 2u : 4u, .letter = u'X'}, c);
  out.PutWhole({room.data(), escape.Finish()});
}

// One character of an argument; a verbatim text's percent signs are doubled.
void PutCharacter(Output& out, char16_t c, bool verbatim, ArgumentControls controls) {
  if (controls == ArgumentControls::Escaped && IsControl(c)) return PutEscape(out, c);
  out.Repeat(c, verbatim && c == u'%' ? 2 : 1);
}

void PutText(Output& out, const Conversion& conversion, const FormatArg& arg, ArgumentControls controls) {
  // The width is measured on the text as given, so escapes and doubled percent signs make the
  // result longer: a verbatim "a%" in a width of 4 gives two spaces and "a%%".
  out.Repeat(u' ', conversion.width - std::min(conversion.width, arg.text.size()));
  const bool verbatim = arg.kind == FormatArg::Kind::VerbatimText;
  if (!verbatim && controls == ArgumentControls::AsTheyStand) return out.Put(arg.text);
  for (char16_t c : arg.text) PutCharacter(out, c, verbatim, controls);
}

// The letter c ignores the width. An s whose argument is a number falls through to PutNumber and
// prints as a signed decimal, so the number is never taken for a pointer.
void PutArgument(Output& out, const Conversion& conversion, const FormatArg& arg, ArgumentControls controls) {
  if (conversion.letter == u'c') return PutCharacter(out, static_cast<char16_t>(arg.number), false, controls);
  if (conversion.letter == u's' && arg.kind != FormatArg::Kind::Number) return PutText(out, conversion, arg, controls);
  PutNumber(out, conversion, arg.number);
}

}  // namespace

size_t FormatInto(std::span<char16_t> room, std::u16string_view format, FormatArgs args, ArgumentControls controls) {
  Output out(room);
  for (;;) {
    const size_t percent = format.find(u'%');
    out.Put(format.substr(0, percent));
    if (percent == std::u16string_view::npos) return out.Finish();
    format.remove_prefix(percent + 1);

    // The doubled percent sign is tried first, so it shrinks to one even when no arguments are
    // left. After an unknown conversion, or with the arguments used up, the sign is put back and
    // the rest follows as plain text, using up no argument: "%q" stays "%q".
    const auto conversion = Skip(format, u"%") || args.empty() ? std::nullopt : TakeConversion(format);
    if (conversion) {
      PutArgument(out, *conversion, args.front(), controls);
      args = args.subspan(1);
    } else {
      out.Put(u"%");
    }
  }
}

std::u16string FormatList(std::u16string_view format, FormatArgs args) {
  std::u16string text(FormatInto({}, format, args), u'\0');
  // The extra place is the string's own terminator, which Finish overwrites with the same 0. Both
  // passes must use the same controls, or the measured length would not fit.
  FormatInto({text.data(), text.size() + 1}, format, args);
  return text;
}

}  // namespace ulvermon
