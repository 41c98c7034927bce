#include <gtest/gtest.h>

#include "base/auto_status.h"
#include "base/power_report.h"

namespace ulvermon {
namespace {

TEST(AutoStatus, OnlyFourBytesAreAStatusAndTheFirstIsTheLowest) {
  const Bytes report{0x08, 0x20, 0x04, 0x00};
  ASSERT_TRUE(AutoStatus::Decode(report));
  EXPECT_EQ(AutoStatus::Decode(report)->Word(), asb::kOffline | asb::kFatalError | 0x00040000u);
  EXPECT_TRUE(AutoStatus::Decode(report)->HasAny(asb::kPaperEnd));
  for (const Bytes& malformed : {Bytes{}, Bytes{0x00, 0x04}, Bytes{0x08, 0x20, 0x04}, Bytes{0x08, 0x20, 0x04, 0, 0}}) {
    EXPECT_FALSE(AutoStatus::Decode(malformed)) << testing::PrintToString(malformed);
  }
  // An answer is read in as many bytes as the port says it gave.
  EXPECT_EQ(AutoStatus::DecodeAnswer(report, 4)->Word(), AutoStatus::Decode(report)->Word());
  EXPECT_FALSE(AutoStatus::DecodeAnswer(report, 2));
  EXPECT_FALSE(AutoStatus::DecodeAnswer(report, 5));
}

TEST(PowerReport, OnlyFourBytesAreAReportAndTheFirstIsTheLowest) {
  const struct {
    Bytes report;
    std::optional<uint32_t> value;
  } cases[] = {
      {{0, 0, 0, 0}, 0},
      {{3, 0, 0, 0}, 3},
      {{2, 0, 0, 0x80}, 0x80000002},
      {{0xFF, 0xFF, 0xFF, 0xFF}, power_report::kUnknown},
      {{}, std::nullopt},
      {{2, 0}, std::nullopt},
      {{2, 0, 0}, std::nullopt},
      {{2, 0, 0, 0, 0}, std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(power_report::Decode(c.report), c.value) << testing::PrintToString(c.report);
  }
}

}  // namespace
}  // namespace ulvermon
