// The fake port below must tell the truth about the printer, or the monitor's status tests prove nothing.

#include <gmock/gmock.h>

#include <initializer_list>
#include <string_view>
#include <vector>

#include "fakes/port_monitor.h"
#include "platform/clock.h"
#include "platform/lock.h"
#include "sim/sim.h"

namespace ulvermon {
namespace {

constexpr uint32_t kJobId = 7;
constexpr uint32_t kPaperOut = 0xC0008;  // and off line
constexpr uint32_t kSlowHandling = 100;  // ms that the first report of a paper-out spends before it is taken in

// Stands where the monitor stands: hears each automatic status that the port below reports. Its handler is slow to
// take in the first paper-out, as a handler that waits for its lock is.
class PortBelow : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(below_.Table()->pfnOpenPort(below_.MonitorHandle(), u"WLNPRT001", &port_));
    const EventRegistration listener{[](void* self, uint32_t, const uint8_t* data, size_t size) {
                                       static_cast<PortBelow*>(self)->Hear(ByteView(data, size));
                                     },
                                     this};
    ASSERT_TRUE(Control(PHE_DATA_ASB, ImageOf(listener)));
  }

  bool Control(uint32_t code, ByteView in) {
    return below_.Table()->pfnGetPrinterDataFromPort(port_, code, nullptr, in.data(), static_cast<uint32_t>(in.size()),
                                                     nullptr, 0, nullptr);
  }

  bool Command(std::initializer_list<uint32_t> words) {
    Bytes record;
    for (const uint32_t word : words) AppendLittleEndian(record, word);
    return Control(PH_COMMAND_ASYNC, record);
  }

  void Print(std::string_view data) {
    uint32_t written = 0;
    ASSERT_TRUE(Command({PH_COMMAND_ASYNC_START, kJobId}));
    ASSERT_TRUE(
        below_.Table()->pfnWritePort(port_, AsBytes(data).data(), static_cast<uint32_t>(data.size()), &written));
    ASSERT_TRUE(Command({PH_COMMAND_ASYNC_EOP, kJobId}));
  }

  void Hear(ByteView data) {
    const uint32_t asb = ReadLittleEndian<uint32_t>(data, 0).value_or(0);
    bool first = false;
    {
      const platform::Locked locked(lock_);
      first = asb != 0 && !heardPaperOut_;
      heardPaperOut_ |= asb != 0;
    }
    if (first) platform::Delay(kSlowHandling);
    const platform::Locked locked(lock_);
    heard_.push_back(asb);
  }

  bool HeardPaperOut() const {
    const platform::Locked locked(lock_);
    return heardPaperOut_;
  }

  std::vector<uint32_t> Heard() const {
    const platform::Locked locked(lock_);
    return heard_;
  }

  mutable platform::Lock lock_;  // guards the two below
  bool heardPaperOut_ = false;
  std::vector<uint32_t> heard_;
  fakes::FakePortMonitor below_;  // after what its listener uses, so that it stops first
  Handle port_ = nullptr;
};

// Paper that comes back while the printer is still reporting its end is the last word: the monitor keeps the status
// that it heard last, and a stale paper-out would outlive the printer's return.
TEST_F(PortBelow, ReportsLoadedPaperLastWhenItReturnsDuringTheReportOfItsEnd) {
  below_.RunOutOfPaperAfter(0);
  Print("receipt");
  ASSERT_TRUE(sim::RunUntil([&] { return HeardPaperOut(); }));
  below_.LoadPaper();
  sim::Settle();
  EXPECT_THAT(Heard(), testing::ElementsAre(kPaperOut, 0u));
}

}  // namespace
}  // namespace ulvermon
