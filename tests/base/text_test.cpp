#include "base/text.h"

#include <gtest/gtest.h>

#include "base/format.h"

namespace ulvermon {
namespace {

TEST(Format, FollowsWindowsAndNeverReadsWhatIsNotThere) {
  const char16_t* const none = nullptr;
  const std::pair<std::u16string, const char*> cases[] = {
      {Format(u"%s|%s|%s", u"wide", std::u16string(u"owned"), none), "wide|owned|(null)"},
      {Format(u"%p %p", reinterpret_cast<void*>(0xAB12), nullptr), "000000000000AB12 0000000000000000"},
      {Format(u"%d %d %u", 0xFFFFFFFFu, INT32_MIN, -1), "-1 -2147483648 4294967295"},
      {Format(u"%x %llx %08lX", 0x1'0000'00ABull, 0x1'0000'00ABull, 0xBEEF), "ab 1000000ab 0000BEEF"},
      {Format(u"%02x %04d %4d %04d", uint8_t{7}, 42, 42, -5), "07 0042   42 -005"},
      {Format(u"%d %s %d%", 1), "1 %s %d%"},
      {Format(u"%n %q %s", 12), "%n %q 12"},
      {Format(u"50%% %s %08x %"), "50% %s %08x %"},
      {Format(u"%s %s", u"5%", Verbatim(u"5%")), "5% 5%%"},
  };
  for (const auto& [text, expected] : cases) EXPECT_EQ(ToUtf8(text), expected);
}

TEST(Format, CutsToItsRoomAndTellsTheWholeLength) {
  std::array<char16_t, 5> room;
  EXPECT_EQ(FormatInto(room, u"ab%06d%s", MakeFormatArgs(7, u"tail")), 12u);
  EXPECT_EQ(std::u16string(room.data()), u"ab00");

  // An escape is cut whole, and what follows is not kept in its place.
  EXPECT_EQ(FormatInto(room, u"a\t%s%s", MakeFormatArgs(u"b\x1B", u"c"), ArgumentControls::Escaped), 8u);
  EXPECT_EQ(std::u16string(room.data()), u"a\tb");
}

TEST(Text, ParsesNumbersAsTheCLibraryDoes) {
  const struct {
    const char* text;
    int32_t value;
    size_t length;
  } cases[] = {{" +12x", 12, 4},
               {"-2147483648", INT32_MIN, 11},
               {"99999999999999999999", INT32_MAX, 20},
               {"-", 0, 0},
               {"", 0, 0}};
  for (const auto& [text, value, length] : cases) {
    EXPECT_EQ(ParseInt(text).value, value) << text;
    EXPECT_EQ(ParseInt(Widen(text)).length, length) << text;
  }
}

TEST(Text, EncodesWholeCharactersOnly) {
  EXPECT_EQ(ToUtf8(u"a\u00E9\u4E2D\U0001F9FE"), "a\xC3\xA9\xE4\xB8\xAD\xF0\x9F\xA7\xBE");
  EXPECT_EQ(ToUtf8(std::u16string{0xD800, u'a', 0xDC00}),
            "\xEF\xBF\xBD"
            "a\xEF\xBF\xBD");
  Bytes room(3);
  EXPECT_EQ(EncodeUtf8(u"a\u4E2D", room), 1u);
}

TEST(Text, StopsAtTheEndOfUnterminatedBytes) {
  EXPECT_EQ(TextFromBytes(Bytes{'a', 0, 'b', 0, 'c'}), u"ab");
  EXPECT_EQ(TextFromBytes(Bytes{'a', 0, 0, 0, 'c', 0}), u"a");
}

}  // namespace
}  // namespace ulvermon
