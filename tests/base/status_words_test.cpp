#include <gtest/gtest.h>

#include "base/auto_status.h"
#include "base/power_report.h"

namespace ulvermon {
namespace {

TEST(AutoStatus, TheFirstByteIsTheLowestAndAMissingOneReadsAsZero) {
  const Bytes report{0x08, 0x20, 0x04, 0x00};
  EXPECT_EQ(AutoStatus::FromBytes(report).Word(), asb::kOffline | asb::kFatalError | 0x00040000u);
  EXPECT_TRUE(AutoStatus::FromBytes(report).HasAny(asb::kPaperEnd));
  EXPECT_EQ(AutoStatus::FromBytes(Bytes{0x00, 0x04}).Word(), asb::kMechanicalError);
  EXPECT_FALSE(AutoStatus::FromBytes({}).HasAny(~0u));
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
