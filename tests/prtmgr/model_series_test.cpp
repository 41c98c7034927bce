#include "prtmgr/model_series.h"

#include <gtest/gtest.h>

#include <tuple>

#include "base/text.h"
#include "sim/sim.h"

namespace ulvermon {
namespace {

TEST(ModelSeries, ACandidateMustBeOfTheSeriesAndNoOlder) {
  const std::tuple<std::u16string_view, std::u16string_view, bool> cases[] = {
      {u"VORAN QX-K420 Receipt", u"QX-K420", true},
      {u"QX-K5II", u"QX-K5III", true},
      {u"QX-K5III", u"QX-K5II", false},
      {u"QX-K5III Series", u"QX-K5II", true},
      {u"QX-K5III", u"QX-K5 Series", true},
      {u"QX-K5II", u"QX-L5II", false},
      {u"QX-K5mII", u"QX-K5II", false},
      {u"QX-K5m-B", u"QX-K5m", true},
      {u"QX-R100", u"QX-R200", true},
      {u"QX-R200", u"QX-R100x", true},
      {u"QX-K100", u"QX-K200", false},
      {u"QX-K99999999999999999999999", u"QX-K1", false},
      {u"XJ-K5", u"YQ-K4", true},
      {u"XJ-K5", u"QX-K5II", false},
      {u"Other", u"Other", false},
      {u"QX-K5", u"", false},
      {u"QX-K5", std::u16string_view(u"QX-K5", 3), false},  // what lies past the end does not count
      {std::u16string_view(u"QX-K5", 3), u"QX-K5", false},
  };
  for (const auto& [reference, candidate, same] : cases) {
    EXPECT_EQ(IsSameSeries(reference, candidate), same) << ToUtf8(reference) << " / " << ToUtf8(candidate);
  }
}

TEST(ModelSeries, ANumeralIsReadAndRemoved) {
  const std::tuple<std::u16string_view, uint32_t, std::u16string_view> cases[] = {
      {u"VI", 6, u""}, {u"iV A", 4, u" A"}, {u"XIV", 14, u""}, {u"IX", 9, u""}, {u"IIXV", 2, u"V"}, {u"A", 0, u"A"},
  };
  for (auto [text, value, rest] : cases) {
    EXPECT_EQ(ParseRomanNumeral(text), value);
    EXPECT_EQ(ToUtf8(text), ToUtf8(rest));
  }
}

TEST(OsVersion, IsWrittenOnlyWhereBothPointersLead) {
  {
    const sim::Unwatched unwatched;
    sim::State<sim::Machine>().version = {6, 1};
  }
  constexpr uint32_t kUntouched = 77;
  uint32_t major = kUntouched;
  uint32_t minor = kUntouched;
  EXPECT_FALSE(GetOsVersion(&major, nullptr));
  EXPECT_FALSE(GetOsVersion(nullptr, &minor));
  EXPECT_EQ(major, kUntouched);
  EXPECT_EQ(minor, kUntouched);

  EXPECT_TRUE(GetOsVersion(&major, &minor));
  EXPECT_EQ(major, 6u);
  EXPECT_EQ(minor, 1u);
}

}  // namespace
}  // namespace ulvermon
