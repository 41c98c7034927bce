#include "base/text.h"
#include "prtmgr/bench.h"
#include "prtmgr/property_ioctl.h"

namespace ulvermon {
namespace {

using namespace port_property;
using namespace prtmgr_result;

Bytes Joined(Bytes first, ByteView second) {
  Append(first, second);
  return first;
}

TEST(PortInfo, NumbersHaveTheirDefaultsUntilStored) {
  const struct {
    std::u16string_view key;
    std::optional<uint32_t> before, afterStoring7;
  } cases[] = {
      {kMonitoringStatus, 2, 7},
      {u"/Control.MonitoringStatus", std::nullopt, 7},
      {u"Control.TimeoutPrinting", 150'000, 7},
      {kTimeoutPowerOff, 10'000, 7},
      {kWaitInsertion, 1, 1},
      {kDeviceId36, std::nullopt, std::nullopt},
  };
  BenchPort port(CPortMonitor::Type::Tcp);
  CPortInfo info(port);
  for (const auto& c : cases) {
    SCOPED_TRACE(ToUtf8(c.key));
    EXPECT_EQ(info.Number(c.key), c.before);
    EXPECT_EQ(info.SetNumberProperty(c.key, 7), kOk);
    EXPECT_EQ(info.Number(c.key), c.afterStoring7);
  }
  EXPECT_EQ(info.Number(kTimeoutPrinting), 7u);
  EXPECT_EQ(info.SetNumberProperty(std::u16string(kMaxNameLength, u'k'), 1), kBadArgument);
  sim::State<sim::Machine>().refuseRegistryWrites = true;
  EXPECT_EQ(info.SetNumberProperty(kResolution, 1), kBadArgument);
}

TEST(PortInfo, NamesDieWithTheHandleAndFontsDoNot) {
  BenchPort port;
  for (const auto key : {kModelName, kDeviceName, kFontInformation, kDeviceSpecific112}) {
    CPortInfo info(port);
    EXPECT_EQ(info.SetStringProperty(key, u"text"), kOk);
    EXPECT_EQ(info.String(key) == u"text", key != kDeviceSpecific112);
  }
  CPortInfo info(port);
  EXPECT_EQ(info.String(kModelName), u"");
  EXPECT_EQ(info.String(kDeviceName), std::nullopt);
  EXPECT_EQ(info.String(kFontInformation), u"text");
  EXPECT_EQ(info.SetStringProperty(kPortType, u"text"), kBadArgument);
}

TEST(PortInfo, APathIsCutDownToItsKey) {
  EXPECT_EQ(SplitPropertyPath(u"QX/WLNPRT3/Id.FontInformation"), u"Id.FontInformation");
  EXPECT_EQ(SplitPropertyPath(u"WZ/QX/a/b"), u"a/b");
  EXPECT_EQ(SplitPropertyPath(u"/PortType"), u"PortType");
  EXPECT_EQ(SplitPropertyPath(u"WLNPRT1"), std::nullopt);
}

TEST(PropertyIoctl, ReadsStayInsideBothBuffers) {
  BenchPort port;
  CPortInfo info(port);
  const Bytes portType = BytesFromText(kPortType);
  const struct {
    uint32_t code;
    Bytes in;
    size_t room;
    PrtMgrResult result;
    Bytes out;
  } cases[] = {
      {PH_GET_PROPERTY_STRING, portType, 8, kOk, BytesFromText(u"USB")},
      {PH_GET_PROPERTY_STRING, {portType.begin(), portType.end() - 1}, 8, kOk, BytesFromText(u"USB")},
      {PH_GET_PROPERTY_STRING, portType, 7, kBufferTooSmall, Bytes(7)},
      {PH_GET_PROPERTY_STRING, BytesFromText(u"/Other"), 8, kUnavailable, Bytes(8)},
      {PH_GET_PROPERTY_STRING, BytesFromText(kDeviceName), 8, kNotStored, Bytes(8)},
      {PH_GET_PROPERTY_NUMBER, BytesFromText(kTimeoutPowerOff), 4, kOk, Numbers({10'000})},
      {PH_GET_PROPERTY_NUMBER, BytesFromText(kTimeoutPowerOff), 3, kBufferTooSmall, Bytes(3)},
      {PH_GET_PROPERTY_NUMBER, BytesFromText(u"WLNPRT1"), 4, kBadArgument, Bytes(4)},
      {PH_GET_PROPERTY_NUMBER, {}, 4, kBadArgument, Bytes(4)},
      {PH_GET_PROPERTY_DATA, BytesFromText(kTypeInformation), 4, kBadArgument, Bytes(4)},
  };
  for (const auto& c : cases) {
    Bytes out(c.room);
    EXPECT_EQ(PropertyIoctl(info, c.code, c.in, out, nullptr), c.result) << "case " << &c - cases;
    EXPECT_EQ(out, c.out) << "case " << &c - cases;
  }
}

TEST(PropertyIoctl, WritesTakeOnlyAValueThatIsThere) {
  BenchPort port;
  CPortInfo info(port);
  const auto write = [&](uint32_t code, std::u16string_view key, const Bytes& value) {
    return PropertyIoctl(info, code, Joined(BytesFromText(key), value), {}, nullptr);
  };
  EXPECT_EQ(write(PH_SET_PROPERTY_NUMBER, kResolution, {1, 2, 3}), kOk);
  EXPECT_EQ(info.Number(kResolution), std::nullopt);
  EXPECT_EQ(write(PH_SET_PROPERTY_NUMBER, kResolution, Numbers({203})), kOk);
  EXPECT_EQ(info.Number(kResolution), 203u);

  EXPECT_EQ(write(PH_SET_PROPERTY_STRING, kModelName, {}), kBadArgument);
  EXPECT_EQ(write(PH_SET_PROPERTY_STRING, kModelName, {'a', 0, 'b'}), kOk);
  EXPECT_EQ(info.String(kModelName), u"a");
}

}  // namespace
}  // namespace ulvermon
