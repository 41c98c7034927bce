#include <sstream>
#include <string>

#include "base/error_codes.h"
#include "base/power_report.h"
#include "base/text.h"
#include "fakes/log_reader.h"
#include "prtmgr/bench.h"
#include "prtmgr/event_ids.h"

namespace ulvermon {
namespace {

using namespace prtmgr_result;
using namespace std::string_literals;
using namespace std::string_view_literals;
using testing::ElementsAre;
using testing::IsEmpty;

const Bytes kAskName{0x1D, 0x49, 0x43};

TEST(PrinterManager, HandlesShareARegistryThatLivesFromTheFirstToTheLast) {
  Bench first, second;
  EXPECT_EQ(PrtMgr_Open(first.handle, nullptr), kFailed);
  first.port.refuseOpen = true;
  EXPECT_EQ(first.Open(), kFailed);
  EXPECT_TRUE(fakes::WasLogged("<-,,80060004,PrtMgr_Open,BENCH1:,<80000001>"));
  EXPECT_EQ(PrtMgr_RegisterCallback(first.handle, 1, EventLog::Callback, nullptr), kNotFound);

  first.port.refuseOpen = false;
  ASSERT_EQ(first.Open(), kOk);
  ASSERT_EQ(second.Open(), kOk);
  EXPECT_EQ(second.handle.number, first.handle.number + 1);
  EXPECT_EQ(PrtMgr_Close(first.handle), kOk);
  EXPECT_FALSE(first.port.open);
  EXPECT_EQ(PrtMgr_RegisterCallback(second.handle, 1, nullptr, nullptr), kBadArgument);

  EXPECT_EQ(PrtMgr_Close(first.handle), kBadArgument);
  EXPECT_EQ(PrtMgr_Lock(first.handle, 0), kNotFound);
  EXPECT_EQ(PrtMgr_Unlock(first.handle), kNotFound);
  EXPECT_EQ(PrtMgr_SendReceive(first.handle, kAskName, nullptr), kNotFound);
  EXPECT_EQ(PrtMgr_Ioctl(first.handle, PH_GET_ASB, {}, {}), kNotFound);

  EXPECT_EQ(PrtMgr_Close(second.handle), kOk);
  EXPECT_EQ(HandleList_Registry(), nullptr);
}

TEST(PrinterManager, LogsEachCallWithItsHandleAndWhatItAnswered) {
  Bench bench(monitoring_status::kWhileLocked);
  ASSERT_EQ(bench.Open(), kOk);
  std::ostringstream hexStream;
  hexStream << std::uppercase << std::hex << bench.handle.number;
  const std::string hex = hexStream.str();
  const std::string decimal = std::to_string(bench.handle.number);
  ASSERT_EQ(PrtMgr_Lock(bench.handle, 60'000), kOk);
  ASSERT_EQ(PrtMgr_Unlock(bench.handle), kOk);
  bench.port.lockError = error::kAccessDenied;
  EXPECT_EQ(PrtMgr_Lock(bench.handle, 0), kNotReady);
  EXPECT_EQ(PrtMgr_Ioctl(bench.handle, 0x20000000, {}, {}), kUnknownCode);
  EXPECT_EQ(PrtMgr_Close({.port = &bench.port, .number = 0xFFFF}), kBadArgument);

  for (const std::string& line : {
           "<-," + hex + ",00000000,PrtMgr_Open,BENCH1:",
           "->," + hex + ",,PrtMgr_Lock," + decimal + ",1000",
           "<-," + hex + ",00000000,PrtMgr_Lock," + decimal + ",1000",
           "->," + hex + ",,PrtMgr_Unlock," + decimal,
           "<-," + hex + ",00000000,PrtMgr_Unlock," + decimal,
           "<-," + hex + ",80060004,PrtMgr_Lock," + decimal + ",1000",  // a failure that is no time-out
           "->," + hex + ",,Ioctl," + decimal + ",20000000,",
           "<-," + hex + ",80000004,Ioctl," + decimal + ",20000000,",
           "->,FFFF,,PrtMgr_Close,65535"s,
           "<-,FFFF,80000003,PrtMgr_Close,65535,"s,
       }) {
    EXPECT_TRUE(fakes::WasLogged(line)) << line;
  }
}

TEST(PrinterManager, AnOpenWithoutThreadsFailsAndLeavesNothing) {
  Bench bench;
  sim::State<sim::Machine>().refuseThreads = true;
  EXPECT_EQ(bench.Open(), kFailed);
  EXPECT_FALSE(bench.port.open);
}

TEST(PrinterManager, IoctlReadsTheLatestValuesWithinItsBuffer) {
  Bench bench(monitoring_status::kWhileLocked);
  ASSERT_EQ(bench.Open(), kOk);
  const struct {
    uint32_t code;
    size_t room;
    PrtMgrResult result;
    uint32_t returned;
  } cases[] = {
      {PH_GET_DEVICE_STATE, 4, kOk, 4},        {PH_GET_DEVICE_STATE, 2, kTruncated, 4},
      {PH_GET_PORT_POWER, 0, kTruncated, 4},   {PH_GET_ASB_INK, 4, kOk, 2},
      {PH_GET_OFFLINE_STATE, 13, kNoValue, 0}, {event_id::LatestOf(PHE_DATA_ASB_EXT), 2, kNoValue, 0},
      {PH_PORT_LOCK, 4, kUnknownCode, 99},
  };
  for (const auto& c : cases) {
    Bytes out(c.room);
    uint32_t returned = 99;
    EXPECT_EQ(PrtMgr_Ioctl(bench.handle, c.code, {}, out, &returned), c.result) << std::hex << c.code;
    EXPECT_EQ(returned, c.returned) << std::hex << c.code;
  }
  EXPECT_EQ(PrtMgr_Ioctl(bench.handle, PH_GET_ASB, {}, {}), kBadArgument);
}

class SendReceive : public testing::Test, protected Bench {
 protected:
  void SetUp() override {
    OpenReady();
    ASSERT_EQ(PrtMgr_Lock(handle, 0), kOk);
  }

  uint32_t written_ = 99;
  uint32_t replyLength_ = 99;
};

TEST_F(SendReceive, NeedsTheLock) {
  ASSERT_EQ(PrtMgr_Unlock(handle), kOk);
  EXPECT_EQ(PrtMgr_SendReceive(handle, AsBytes("x"), &written_), kNotLocked);
  EXPECT_EQ(port.printer.Paper(), "");
}

TEST_F(SendReceive, ReturnsTheReplyDecodedOrAsReceivedAsFarAsItFits) {
  const auto ask = [&](uint32_t replyId, size_t room) {
    Bytes reply(room);
    EXPECT_EQ(PrtMgr_SendReceive(handle, kAskName, &written_, replyId, 1000, reply, &replyLength_), kOk);
    EXPECT_EQ(written_, kAskName.size());
    reply.resize(replyLength_);
    return reply;
  };
  EXPECT_EQ(ask(event_id::kNameAnswer, 100), BytesFromText(u"QX-K420"));
  EXPECT_EQ(ask(event_id::kNameAnswer | event_id::kUndecoded, 3), ToBytes(AsBytes("_QX")));
}

TEST_F(SendReceive, TimesOutWithoutAReply) {
  Bytes reply(4);
  const uint64_t start = sim::Now();
  EXPECT_EQ(PrtMgr_SendReceive(handle, AsBytes("x"), &written_, event_id::kNameAnswer, 700, reply, &replyLength_),
            kNotReady);
  EXPECT_EQ(sim::Now() - start, 700u);
  EXPECT_EQ(written_, 1u);
  EXPECT_EQ(replyLength_, 0u);
}

TEST_F(SendReceive, WaitsForAPrinterInErrorAndSendsNothing) {
  for (const uint8_t error : {0x04, 0x08, 0x20}) {  // in the second byte
    SCOPED_TRACE(int{error});
    port.printer.Blurt(Bytes{0x10, error, 0, 0});
    Pass(50);
    ASSERT_EQ(Read(PH_GET_ASB), error << 8u);
    const uint64_t start = sim::Now();
    EXPECT_EQ(PrtMgr_SendReceive(handle, AsBytes("x"), &written_), kNotReady);
    EXPECT_EQ(sim::Now() - start, 150'000u);
    EXPECT_EQ(port.printer.Paper(), "");
  }
}

// Off line, a printer may still take commands, such as those that bring it back.
TEST_F(SendReceive, SendsAtOnceToAPrinterThatIsOnOrOffLine) {
  for (const PowerState power : {PowerState::Ready, PowerState::Offline}) {
    SCOPED_TRACE(static_cast<int>(power));
    port.power = power;
    Pass(200);
    ASSERT_EQ(Read(PH_GET_PORT_POWER), static_cast<uint32_t>(power));
    const uint64_t start = sim::Now();
    EXPECT_EQ(PrtMgr_SendReceive(handle, AsBytes("x"), &written_), kOk);
    EXPECT_LT(sim::Now() - start, 200u);
    EXPECT_EQ(written_, 1u);
  }
}

// The latest status, which a malformed report has replaced, says nothing: the printer may be in error.
TEST_F(SendReceive, SendsOnlyAfterAWholeAutomaticStatus) {
  const auto sendsAfter = [&](ByteView status) {
    Context().Events().PostValue(PHE_DATA_ASB, ToBytes(status));
    return PrtMgr_SendReceive(handle, AsBytes("x"), &written_, 0, 1000) == kOk;
  };
  for (const Bytes& status : {Bytes{}, Bytes{0, 0}, Bytes{0, 0, 0}}) {
    EXPECT_FALSE(sendsAfter(status)) << testing::PrintToString(status);
  }
  EXPECT_TRUE(sendsAfter(Bytes{0, 0, 0, 0}));
}

TEST_F(SendReceive, ASendCancelledByAnErrorIsAFailureThoughItEndedInTime) {
  for (const uint32_t writeError : {0u, error::kGenFailure}) {
    port.jammed = true;
    port.writeError = writeError;
    platform::Thread fault;
    ASSERT_TRUE(fault.Start("fault", [&] {
      platform::Delay(500);
      port.printer.Blurt(Bytes{0x10, 0x20, 0, 0, 0x10, 0, 0, 0});
    }));
    const uint64_t start = sim::Now();
    EXPECT_EQ(PrtMgr_SendReceive(handle, AsBytes("x"), &written_), writeError ? writeError : kNotReady);
    EXPECT_EQ(written_, 0u);
    EXPECT_LT(sim::Now() - start, 1000u);
    Pass(100);
  }
}

TEST_F(SendReceive, DataAfterAJobsEndIsRefusedAndAcknowledgementsDoNotStallTheParser) {
  port.printer.SetStalled(true);
  ASSERT_EQ(Command(PH_COMMAND_ASYNC_START, 5), kOk);
  EXPECT_EQ(PrtMgr_SendReceive(handle, AsBytes("page"), &written_), kOk);
  EXPECT_EQ(written_, 4u);
  ASSERT_EQ(Command(PH_COMMAND_ASYNC_EOP, 5), kOk);
  EXPECT_EQ(PrtMgr_SendReceive(handle, AsBytes("late"), &written_), kSendRefused);
  EXPECT_EQ(written_, 0u);

  Listen({0x20053});
  port.printer.Blurt(
      AsBytes("7rAab\0"
              "7r@c\0"sv));
  Pass(20);
  EXPECT_THAT(log.Take(), ElementsAre(Posted{0x20053, {'a', 'b', 'c'}}));
}

TEST_F(SendReceive, ACloseEndsASendThatIsStuck) {
  platform::Thread sender;
  PrtMgrResult result = kOk;
  port.jammed = true;
  ASSERT_TRUE(sender.Start("sender", [&] { result = PrtMgr_SendReceive(handle, AsBytes("x"), nullptr); }));
  Pass(300);
  const uint64_t start = sim::Now();
  EXPECT_EQ(PrtMgr_Close(handle), kOk);
  sender.Join();
  EXPECT_LE(sim::Now() - start, 10u);
  EXPECT_EQ(result, kNotReady);
  EXPECT_FALSE(port.IsLocked());
}

TEST(PrinterManager, PiecesAreAcknowledgedDeliveredAndThenJoined) {
  Bench bench;
  bench.OpenReady();
  bench.Listen({event_id::kPortData, 0x50053, 0x20053});
  const size_t before = bench.port.printer.Received().size();
  const Bytes piece = ToBytes(AsBytes("7r@ab\0"sv));
  bench.port.printer.Blurt(piece);
  bench.Pass(20);
  EXPECT_THAT(bench.log.Take(),
              ElementsAre(Posted{event_id::kPortData, piece}, Posted{0x50053, piece}, Posted{0x20053, {'a', 'b'}}));
  EXPECT_THAT(ToBytes(Slice(bench.port.printer.Received(), before)), ElementsAre(0x06));
  EXPECT_FALSE(bench.port.IsLocked());
}

TEST(PrinterManager, AStatusIsStoredAsTheModelCorrectsIt) {
  Bench bench;
  bench.OpenReady();
  bench.port.printer.Blurt(Bytes{0x14, 0, 0, 0x20});  // the model copies bit 29 to bit 30
  bench.Pass(20);
  EXPECT_EQ(bench.Read(PH_GET_ASB), 0x60000004u);
}

TEST(PrinterManager, APowerLossDropsAHalfReceivedResponse) {
  Bench bench;
  bench.OpenReady();
  bench.Listen({event_id::kNameAnswer, event_id::kBrokenResponse});
  bench.port.printer.Blurt(AsBytes("_AB"));
  bench.Pass(20);
  bench.port.power = PowerState::PowerOff;
  bench.Pass(2000);
  EXPECT_THAT(bench.log.Take(), IsEmpty());
}

}  // namespace
}  // namespace ulvermon
