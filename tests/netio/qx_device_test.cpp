#include "port_fixture.h"

namespace ulvermon::netio::port_test {
namespace {

namespace tawl = fakes::tawl;
using platform::Delay;
using testing::Contains;
using testing::IsEmpty;
using TawlReply = fakes::NetworkPrinter::TawlReply;

using QxDeviceTest = ShopTest;

TEST(QxPollTest, CountsFailedPollsByTheKindOfBoard) {
  struct Case {
    const char* board;
    uint32_t wiredOffline, wiredOff;
    std::vector<uint64_t> statuses;  // after each failed poll
  };
  // Offline has to be concluded twice, since the port believes it only when it reads it again.
  const Case cases[] = {
      {"KG-T20", 0, 1, {2}},
      {"xKG-T", 0, 3, {0, 0, 2}},
      {"KG-T20", 2, 2, {0, 0, 0, 1, 1, 2}},
      {"KG-W20", 0, 1, {0, 1, 1, 1, 2}},
  };
  for (const Case& test : cases) {
    Shop shop;
    shop.printer.Change([&](auto& settings) { settings.boardName = test.board; });
    shop.Settings().wiredOfflineCount = test.wiredOffline;
    shop.Settings().wiredOffCount = test.wiredOff;
    shop.Open();
    shop.printer.Change([](auto& settings) { settings.tawlReplies[tawl::kStatus] = TawlReply{0, Bytes(12)}; });
    std::vector<uint64_t> statuses;
    while (statuses.size() < test.statuses.size()) {
      Delay(60);
      statuses.push_back(shop.Property(PORT_STATE_DEVICE_STATUS));
    }
    EXPECT_EQ(statuses, test.statuses) << test.board;
    EXPECT_THAT(OutsideLog::Lines(), Contains("Power,2a,,2"));
  }
}

TEST(QxPollTest, ReadsTheFirstStatusFromWhatTheBoardSays) {
  const std::pair<void (*)(PrinterSettings&), uint32_t> cases[] = {
      {[](PrinterSettings& s) { s.offline = true; }, kStatusOffline},
      {[](PrinterSettings& s) { s.offline = true, s.infoLevel = 3; }, kStatusOffline},
      {[](PrinterSettings& s) { s.statusWords[0][0] |= 0x08; }, kStatusOnline},
      {[](PrinterSettings& s) { s.statusWords[0].fill(0xFF), s.infoLevel = 3; }, kStatusOnline},
      {[](PrinterSettings& s) { s.infoLevel = 0xFF; }, kStatusPoweredOff},
      {[](PrinterSettings& s) {
         s.tawlReplies[tawl::kInterfaceBoard] = {0, Bytes(53)};
       },
       kStatusPoweredOff},
      {[](PrinterSettings& s) {
         s.tawlReplies[tawl::kDeviceInfo] = {0, Bytes(134)};
       },
       kStatusPoweredOff},
      {[](PrinterSettings& s) {
         s.tawlReplies[tawl::kStatus] = {0, Bytes(14)};
       },
       kStatusPoweredOff},
  };
  for (int row = 0; const auto& [arrange, status] : cases) {
    Shop shop;
    shop.printer.Change(arrange);
    shop.Open();
    EXPECT_EQ(shop.firstStatus, Values{status}) << row++;
  }
}

TEST_F(QxDeviceTest, QueuesStatusChangesOnlyWhileNoStreamBringsThem) {
  Settings().enterpriseNumber = 4242;
  printer.Change([](auto& settings) {
    settings.statusWords = {{{1, 1, 1, 1}, fakes::NetworkPrinter::kNoStatus, {3, 3, 3, 3}}};
    settings.enterprise = 4242;
    settings.extendedStatus = {9, 9};
  });
  const auto changeLastWord = [&](uint8_t byte) {
    printer.Change([byte](auto& settings) { settings.statusWords[2].fill(byte); });
    Delay(2 * kPoll);
  };
  Open();
  EXPECT_EQ(firstData, (Bytes{1, 1, 1, 1, 3, 3, 3, 3, 9, 9}));
  changeLastWord(4);
  EXPECT_EQ(sink.TakeData(), Bytes(4, 4));

  printer.Change([](auto& settings) { settings.statusWords[0].fill(2); });
  ASSERT_EQ(port->Lock(), Result::Success);
  changeLastWord(5);
  EXPECT_EQ(sink.TakeData(), Bytes(4, 2));  // what Lock read

  port->Unlock();
  Delay(kPoll);
  EXPECT_EQ(sink.TakeData(), (Bytes{2, 2, 2, 2, 5, 5, 5, 5, 9, 9}));
}

TEST_F(QxDeviceTest, StopsAskingForAnExtendedStatusThatIsRefused) {
  Open();
  const uint32_t asked = printer.SnmpRequests();
  Delay(3 * kPoll);
  EXPECT_GT(asked, 0u);
  EXPECT_EQ(printer.SnmpRequests(), asked);
}

TEST_F(QxDeviceTest, LockWaitsToBeNamedAsTheHolder) {
  Open();
  printer.Change([](auto& settings) { settings.holderDelay = 100; });
  EXPECT_EQ(TimeOf([&] { EXPECT_EQ(port->Lock(), Result::Success); }), 64u + 128);
  port->Unlock();

  printer.Change([](auto& settings) { settings.holderDelay = 1000; });
  EXPECT_EQ(TimeOf([&] { EXPECT_EQ(port->Lock(), Result::HeldByOtherHost); }), 960u);
  EXPECT_THAT(OutsideLog::Lines(), Contains("Error,2a,,Lock Used2,0.0.0.0"));
  EXPECT_FALSE(printer.Holder());
}

TEST_F(QxDeviceTest, KeepsItsHoldAliveEvery30Seconds) {
  OpenAndLock();
  Delay(29'990);
  EXPECT_EQ(printer.TawlRequests(tawl::kKeepAlive), 0u);
  Delay(30'040);
  EXPECT_EQ(printer.TawlRequests(tawl::kKeepAlive), 2u);
}

TEST_F(QxDeviceTest, NeverOverrunsASlowPrinterAndReturnsWhenItHasPrinted) {
  printer.Change([](auto& settings) { settings.capacity = 5000, settings.bytesPerSecond = 20'000; });
  OpenAndLock();
  const Bytes job = Job(20'000);
  EXPECT_THAT(TimeOf([&] { EXPECT_EQ(Send(job, 50), Result::Success); }), Between(1000, 1100));
  EXPECT_EQ(printer.Received(), job);
  EXPECT_EQ(printer.PeakHeld(), 5000u);
}

TEST_F(QxDeviceTest, WritesNothingToAPrinterThatHoldsMoreThanItsCapacity) {
  printer.Change([](auto& settings) { settings.capacity = 4096, settings.bytesPerSecond = 0; });
  printer.SetHeld(4097);
  OpenAndLock();
  Meanwhile send([&] { return Send(Job(5000)); });
  Delay(50);
  EXPECT_THAT(printer.Received(), IsEmpty());
  printer.SetHeld(4000);
  Delay(50);
  EXPECT_EQ(printer.Received(), Job(96));
  printer.PowerOff();
  EXPECT_EQ(send.Get(), Result::NotAvailable);
  EXPECT_EQ(written, 96u);
}

TEST_F(QxDeviceTest, SendsNothingUntilTheSendModeIsEchoed) {
  OpenAndLock();
  printer.Change([](auto& settings) { settings.tawlReplies[tawl::kSendMode] = TawlReply{0, {1}}; });
  EXPECT_EQ(Send(Job(10), 20), Result::Timeout);
  EXPECT_THAT(printer.Received(), IsEmpty());
  printer.Change([](auto& settings) { settings.tawlReplies[tawl::kSendMode] = TawlReply{0x1000, {0}}; });
  EXPECT_EQ(Send(Job(10), 20), Result::Success);
}

TEST_F(QxDeviceTest, ResetGivesUpTheStreamAndTakesThePrinterAgain) {
  OpenAndLock();
  EXPECT_EQ(port->ResetDevice(), Result::Success);
  EXPECT_EQ(printer.TawlRequests(tawl::kReset), 1u);
  Delay(2 * kPoll);
  EXPECT_EQ(printer.Connections(), 2u);

  printer.Change([](auto& settings) { settings.resetTime = 0; });  // it never falls silent
  EXPECT_THAT(TimeOf([&] { EXPECT_EQ(port->ResetDevice(), Result::Success); }), Between(5000, 5064));
  EXPECT_EQ(Send(Job(10)), Result::Success);
}

TEST(QxBadNetworkTest, AJobArrivesOnceAndWhole) {
  for (uint64_t seed = 1; seed <= 10; ++seed) {
    sim::Restart(seed, 0xFFFFFC00);
    Shop shop;
    shop.Settings().wiredOffCount = 10;
    shop.OpenAndLock();
    {
      sim::Unwatched unwatched;
      auto& network = sim::State<sim::Network>();
      network.lossPercent = 10, network.duplicatePercent = 20, network.maxDelay = 40;
    }
    const Bytes job = Job(150'000);
    ASSERT_EQ(shop.Send(job), Result::Success) << seed;
    ASSERT_TRUE(shop.printer.Received() == job) << seed;
  }
}

}  // namespace
}  // namespace ulvermon::netio::port_test
