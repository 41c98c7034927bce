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

TEST(PowerReport, OnlyFourBytesAreAReportAndEncodingReadsBack) {
  for (const uint32_t value : {0u, 2u, 3u, power_report::kUnknown}) {
    const auto bytes = power_report::Encode(value);
    EXPECT_EQ(power_report::Decode(bytes), value);
    const Bytes longer = {bytes[0], bytes[1], bytes[2], bytes[3], 0};
    EXPECT_EQ(power_report::Decode(longer), std::nullopt);
    EXPECT_EQ(power_report::Decode(ByteView(bytes).first(2)), std::nullopt);
  }
}

}  // namespace
}  // namespace ulvermon
