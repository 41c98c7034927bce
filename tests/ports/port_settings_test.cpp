// Also runs under Wine, on a registry that outlasts the run: each test sets every value that it relies on.

#include "ports/port_testing.h"

namespace ulvermon {
namespace {

using platform::ValueType;

// A port's settings live in a key of their own, named after the port, below the key of the
// monitor.
const std::u16string kPortKey = kMonitorKey + std::u16string(u"\\COM41:");

TEST(PortSettings, APortsOwnNumberGoesBeforeTheMonitors) {
  CPortMonitor port, other;
  Attach(port, u"COM41:");
  Attach(other, u"COM42:");
  // The monitor's value serves every port without one of its own: COM41 gets the 2000 stored for
  // it, while COM42 still gets 5000.
  PutNumber(kMonitorKey, u"/Test.Interval", 5000);
  EXPECT_TRUE(port.SetNumberSetting(u"/Test.Interval", 2000));

  EXPECT_EQ(port.GetNumberSetting(u"/Test.Interval"), 2000u);
  EXPECT_EQ(other.GetNumberSetting(u"/Test.Interval"), 5000u);
  EXPECT_EQ(port.GetNumberSetting(u"/Test.Absent"), std::nullopt);
  const auto stored = platform::ReadRegistry(kPortKey, u"/Test.Interval", 4);
  ASSERT_TRUE(stored);
  EXPECT_EQ(stored->type, ValueType::Number);
  EXPECT_EQ(fakes::Spooler().UnbalancedReverts(), 0);
}

TEST(PortSettings, AMisshapenNumberFallsBackToTheMonitors) {
  CPortMonitor port;
  Attach(port, u"COM41:");
  PutNumber(kMonitorKey, u"/Test.Shape", 7);
  // Four binary bytes pass as a number, lowest byte first, so 9, 0, 0, 0 gives 9. Text does not,
  // nor does a Number of two, eight or no bytes; in those cases the monitor's 7 is used.
  const std::pair<platform::RegistryValue, uint32_t> cases[] = {
      {{ValueType::Binary, {9, 0, 0, 0}}, 9},       {{ValueType::Text, BytesFromText(u"5")}, 7},
      {{ValueType::Text, BytesFromText(u"50")}, 7}, {{ValueType::Number, {9, 0}}, 7},
      {{ValueType::Number, Bytes(8, 9)}, 7},        {{ValueType::Number, {}}, 7},
  };
  for (const auto& [value, expected] : cases) {
    // Written past the port's own setter, which takes a number and so cannot store these shapes.
    ASSERT_TRUE(platform::WriteRegistry(kPortKey, u"/Test.Shape", value.type, value.data));
    EXPECT_EQ(port.GetNumberSetting(u"/Test.Shape"), expected) << value.data.size() << " bytes";
  }
}

TEST(PortSettings, FontInformationIsATerminatedTextOfThePortsOwn) {
  constexpr char16_t kName[] = u"/Id.FontInformation";
  CPortMonitor port;
  Attach(port, u"COM41:");
  // Unlike a number, this text has no fallback: the monitor's value must not come back, even when
  // the port's own is unusable.
  PutText(kMonitorKey, kName, u"not the port's");
  // With the terminator, 259 characters make 260, or 520 bytes, the most that is accepted.
  const std::u16string longest(259, u'f');
  EXPECT_TRUE(port.SetStringSetting(kName, longest));
  EXPECT_EQ(port.GetFontInformation(), longest);

  // In turn: one character too many, the full 520 bytes without a terminator, and bytes that would
  // read as a terminated text but carry the wrong type.
  const platform::RegistryValue unusable[] = {
      {ValueType::Text, BytesFromText(longest + u'f')},
      {ValueType::Text, Bytes(520, 'f')},
      {ValueType::Number, {'f', 0, 0, 0}},
  };
  for (const auto& value : unusable) {
    ASSERT_TRUE(platform::WriteRegistry(kPortKey, kName, value.type, value.data));
    EXPECT_EQ(port.GetFontInformation(), std::nullopt) << value.data.size() << " bytes";
  }
}

TEST(PortSettings, NothingIsStoredWithoutAUsableMonitorName) {
  // The monitor's name is part of the registry path. An empty one and one of 240 characters both
  // give no usable key.
  for (const std::u16string& monitorName : {std::u16string(), std::u16string(240, u'm')}) {
    CPortMonitor port;
    fakes::Spooler().AddPrinter({.monitorName = monitorName});
    // Attaching succeeds even so; the bad name shows only when a setting is stored or read.
    ASSERT_TRUE(port.AttachSpooler(nullptr, nullptr, u"Till", nullptr));
    port.SetPortName(u"COM41:");
    EXPECT_FALSE(port.SetNumberSetting(u"/Test.Interval", 1));
    EXPECT_FALSE(port.SetStringSetting(u"/Test.Text", u"a"));
    EXPECT_EQ(port.GetNumberSetting(u"/Test.Interval"), std::nullopt);
  }
}

}  // namespace
}  // namespace ulvermon
