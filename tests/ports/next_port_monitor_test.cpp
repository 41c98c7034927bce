/*
 * Drives the wrapper for the port monitor below through that monitor's table of function pointers.
 * The tests edit copies of a fake's table: a smaller cbSize cuts off the entries behind it, a null
 * pointer removes one entry, and a lambda replaces one. The fake notes its calls as texts, and
 * TakeCalls hands them over and starts a new list, which shows what got through and in what order.
 */
#include "ports/next_port_monitor.h"

#include <gmock/gmock.h>

#include <cstddef>

#include "base/control_codes.h"
#include "base/error_codes.h"
#include "fakes/port_monitor.h"
#include "platform/last_error.h"

namespace ulvermon {
namespace {

using testing::ElementsAre;
using testing::IsEmpty;

constexpr auto kEitherWay = CNextPortMonitor::Opening::PlainOrExtended;
constexpr auto kPlainOnly = CNextPortMonitor::Opening::PlainOnly;

TEST(NextPortMonitor, UsesOnlyTheEntriesThatTheTableHas) {
  fakes::FakePortMonitor below;
  MonitorTable table = *below.Table();
  // The size ends just before this entry. The copied pointer is still there, so only the size
  // tells the wrapper not to call it.
  table.cbSize = offsetof(MonitorTable, pfnGetPrinterDataFromPort);
  table.pfnOpenPort = nullptr;
  table.pfnOpenPortEx = [](Handle, Handle self, const char16_t* name, const char16_t*, Handle* port, MonitorTable*) {
    return static_cast<fakes::FakePortMonitor*>(self)->Table()->pfnOpenPort(self, name, port);
  };
  CNextPortMonitor next({nullptr, below.MonitorHandle(), u"WLNPRT001", u"Till", &table}, kEitherWay);
  // Closing before any open succeeds without reaching the monitor: the calls taken below begin
  // with an open.
  EXPECT_TRUE(next.Close());
  ASSERT_TRUE(next.Open());

  uint32_t returned = 7;
  // Leaves an old timeout behind. A call to a missing entry has to replace it, and has to set the
  // count from 7 to 0.
  platform::SetLastErrorCode(error::kTimeout);
  EXPECT_FALSE(next.GetPrinterDataFromPort(PH_PORT_LOCK, {}, nullptr, 0, returned).yes);
  EXPECT_NE(platform::LastError(), error::kTimeout);  // which would be retried for ever
  EXPECT_EQ(returned, 0u);

  EXPECT_TRUE(next.StartDocument({u"Till", 7}));
  // Close ends the document begun by StartDocument, which is why an end appears in the list
  // although the test asks for none.
  EXPECT_TRUE(next.Close());
  EXPECT_THAT(below.TakeCalls(), ElementsAre("open", "start doc 7", "end doc", "close"));

  // Of the two ways to open, the plain one is taken.
  MonitorTable both = *below.Table();
  // Returns failure, so choosing this entry would make the open below fail.
  both.pfnOpenPortEx = [](Handle, Handle, const char16_t*, const char16_t*, Handle*, MonitorTable*) -> Bool {
    return 0;
  };
  CNextPortMonitor preferring({nullptr, below.MonitorHandle(), u"WLNPRT001", u"Till", &both}, kEitherWay);
  EXPECT_TRUE(preferring.Open());
  EXPECT_TRUE(preferring.Close());
  EXPECT_THAT(below.TakeCalls(), ElementsAre("open", "close"));
}

// The parallel and USB ports know no other way to open, and keep their own account of a document.
TEST(NextPortMonitor, OpensOnlyThePlainWayWhenToldAndLeavesABareDocumentToItsOwner) {
  fakes::FakePortMonitor below;
  MonitorTable extendedOnly = *below.Table();
  extendedOnly.pfnOpenPort = nullptr;
  // Would report success if called, so the refusal has to come from the plain-only option.
  extendedOnly.pfnOpenPortEx = [](Handle, Handle, const char16_t*, const char16_t*, Handle*, MonitorTable*) -> Bool {
    return 1;
  };
  CNextPortMonitor refused({nullptr, below.MonitorHandle(), u"LPT1:", u"Till", &extendedOnly}, kPlainOnly);
  EXPECT_FALSE(refused.CanOpen());
  EXPECT_FALSE(refused.Open());
  uint32_t written = 0;
  EXPECT_FALSE(refused.WritePort({}, written).reached);
  EXPECT_THAT(below.TakeCalls(), IsEmpty());

  CNextPortMonitor plain({nullptr, below.MonitorHandle(), u"LPT1:", u"Till", below.Table()}, kPlainOnly);
  ASSERT_TRUE(plain.Open());
  // Starts at 9 so that the zero written by the monitor below can be told from an untouched
  // variable.
  uint32_t power = 9;
  uint32_t returned = 0;
  EXPECT_TRUE(plain.GetPrinterDataFromPort(PH_GET_PORT_POWER, {}, &power, sizeof power, returned).yes);
  EXPECT_EQ(power, 0u);
  EXPECT_EQ(returned, sizeof power);  // which the power's one reading needs
  // Begun through the bare call, the document is not tracked by the wrapper, and Close adds no end
  // for it, unlike in the test above.
  EXPECT_TRUE(plain.StartDocPort({u"Till", 8}).yes);
  EXPECT_TRUE(plain.Close());
  EXPECT_THAT(below.TakeCalls(), ElementsAre("open", "start doc 8", "close"));
}

}  // namespace
}  // namespace ulvermon
