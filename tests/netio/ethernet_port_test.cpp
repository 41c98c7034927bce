/*
 * Runs an Ethernet printer port against a simulated printer, network and clock, and checks what a
 * client sees: results of calls, events taken from the sink, properties and log lines. Most tests
 * share a fixture with one port, its open parameters, one fake printer and the count written by
 * the last send. A test opens the port, locks it if it has to send, then changes the printer
 * behind the port's back and lets time pass so that the port's own polling notices. Because time
 * is simulated, durations are expected to the millisecond, and a change to the port's waits or
 * polls shows up as a wrong number.
 */
#include "port_fixture.h"

namespace ulvermon::netio::port_test {
namespace {

namespace tawl = fakes::tawl;
using platform::Delay;
using testing::Contains;
using testing::Each;
using testing::ElementsAre;
using testing::HasSubstr;
using testing::IsEmpty;
using testing::Not;

using EthernetPortTest = ShopTest;

void Rival(PrinterSettings& settings) { settings.claimedHolder = fakes::kOtherHostAddress; }
void NoRival(PrinterSettings& settings) { settings.claimedHolder.reset(); }
// With a rate of zero the printer takes bytes up to its capacity and never works them off, so a
// send stays busy until a limit, a cancel or a close ends it.
void NeverDrain(PrinterSettings& settings) { settings.bytesPerSecond = 0; }

// ---- Opening and closing ----

TEST_F(EthernetPortTest, RefusesBadParametersAndStaysOpenable) {
  const size_t sockets = sim::OpenSockets();
  // Each entry spoils a fresh copy of the good parameters. The first has two faults, an unknown
  // version and a bad port type, and expects NotSupported: the version has to be judged before the
  // other fields.
  const std::pair<void (*)(_PORT_OPEN_PARAM&), Result> cases[] = {
      {[](_PORT_OPEN_PARAM& p) { p.version = 0x10001, p.portType = 3; }, Result::NotSupported},
      {[](_PORT_OPEN_PARAM& p) { p.portType = 3; }, Result::InvalidArgument},
      {[](_PORT_OPEN_PARAM& p) { p.addressInfo.reset(); }, Result::InvalidArgument},
      {[](_PORT_OPEN_PARAM& p) { p.addressInfo->address = u""; }, Result::InvalidArgument},
      {[](_PORT_OPEN_PARAM& p) { p.addressInfo->address = u"192.168.0.300"; }, Result::InvalidArgument},
  };
  for (const auto& [spoil, expected] : cases) {
    _PORT_OPEN_PARAM bad = param;
    spoil(bad);
    EXPECT_EQ(port->Open(&bad, 1), expected);
  }
  EXPECT_EQ(port->Open(nullptr, 1), Result::InvalidArgument);
  // The parameters are good here, so Open gets as far as starting its monitor thread and must undo
  // everything when that fails. The log shows the start error in hexadecimal, 13 as d, and the
  // socket count must be back where it began.
  sim::State<sim::Machine>().refuseThreads = true;
  sim::State<sim::Machine>().threadStartError = 13;
  EXPECT_EQ(port->Open(&param, 1), Result::Failure);
  sim::State<sim::Machine>().refuseThreads = false;
  EXPECT_THAT(OutsideLog::Lines(), Contains("API,1,,beginthreadex,ffffffff,d,CCommonPort::StartMonitor"));
  EXPECT_EQ(sim::OpenSockets(), sockets);

  // None of the failed openings may leave the port half open, so the calls that need an open port
  // are still refused.
  uint64_t value = 1;
  EXPECT_THAT((std::vector{port->Lock(), port->Unlock(), Send(Job(1)), port->CancelOperation(), port->ResetDevice(),
                           port->GetCapability(0, 0, &value), port->GetProperty(0, PORT_STATE_LOCK, &value)}),
              Each(Result::Refused));

  OpenAndLock();
  // The address is changed so that the refusal can only come from the port being open already, not
  // from the address being in use. The send afterwards shows that the refused Open left the first
  // opening alone.
  Settings().address = u"192.0.2.11";
  EXPECT_EQ(port->Open(&param, 1), Result::Refused);
  EXPECT_EQ(Send(Job(10)), Result::Success);
}

TEST_F(EthernetPortTest, OpenReportsTheStatusAndTracesAllButTheCommunity) {
  ASSERT_EQ(port->Open(&param, kPortId), Result::Success);
  EXPECT_EQ(sink.Take(PORT_EVENT_STATUS), Values{kStatusOnline});
  // Numbers in the trace are hexadecimal: bb8 is 3000, 1f4 is 500 and 3e8 is 1000. The address has
  // three quotes on each side because it is quoted as a string and then escaped again as a
  // comma-separated field.
  EXPECT_THAT(OutsideLog::Lines(),
              Contains(R"(<-,2a,0,CEthernetPort::Open,10000,4,1,"""192.0.2.10""",bb8,1f4,0,1,1,3,3e8,3e8,3)"));
  EXPECT_THAT(OutsideLog::Lines(), Each(Not(HasSubstr("vembra"))));
}

TEST_F(EthernetPortTest, OpenGivesAPrinterThatIsOffOneShortTryEvenAfterAnEarlierOpening) {
  Open();
  port->Close();
  printer.PowerOff();
  // The count is taken after the first opening, so the difference holds only what the second one
  // asks: one try inside Open, which gives up after 500 ms, and three from the first poll, 4 in
  // all. A success remembered from the earlier opening must not lengthen Open's single try.
  const uint32_t before = printer.TawlRequests(tawl::kInterfaceBoard);
  EXPECT_EQ(TimeOf([&] { EXPECT_EQ(port->Open(&param, 1), Result::Success); }), 500u);
  EXPECT_EQ(sink.Take(PORT_EVENT_STATUS), Values{kStatusPoweredOff});
  Delay(3500);  // the first poll has its three tries of a second again
  EXPECT_EQ(printer.TawlRequests(tawl::kInterfaceBoard) - before, 4u);
  EXPECT_LE(TimeOf([&] { port->Close(); }), 100u);
}

TEST(EthernetPortPollTest, PeriodsNearThreeSecondsBecome3100AcrossTheTickWrap) {
  const std::pair<uint32_t, uint32_t> cases[] = {{2899, 2899}, {2900, 3100}, {3100, 3100}, {3101, 3101}};
  for (const auto& [setting, period] : cases) {
    // The tick counter starts 256 ms before its 32-bit wrap, so each period spans the wrap and a
    // plain comparison of tick values would fail.
    sim::Restart(sim::Seed(), 0xFFFFFF00);
    Shop shop;
    shop.Settings().monitorInterval = setting;
    shop.Open();
    const uint32_t polls = shop.printer.TawlRequests(tawl::kStatus);
    // The poll has to fall into a window of 2 ms. For a setting of 2900 the period is 3100:
    // nothing may be asked 3079 ms after Open returned, and one request must be there after 3081.
    Delay(period - 21);
    EXPECT_EQ(shop.printer.TawlRequests(tawl::kStatus), polls) << setting;
    Delay(2);
    EXPECT_EQ(shop.printer.TawlRequests(tawl::kStatus), polls + 1) << setting;
  }
}

TEST_F(EthernetPortTest, CloseCancelsRunningAndQueuedSends) {
  printer.Change(NeverDrain);
  OpenAndLock();
  const Bytes job = Job(100);
  // The fixture's Send helper leaves its count in a shared member, so two sends at once call the
  // port directly, each with a count of its own.
  uint32_t counts[2];
  Meanwhile running([&] { return port->Send(0, kNoSendLimit, job, &counts[0]); });
  Meanwhile queued([&] { return port->Send(0, kNoSendLimit, job, &counts[1]); });
  Delay(20'000);
  ASSERT_TRUE(running.Running() && queued.Running());

  EXPECT_LE(TimeOf([&] { EXPECT_EQ(port->Close(), Result::Success); }), 100u);
  // Either answer is accepted: Cancelled for a send that was stopped, Refused for one that finds
  // the port no longer open.
  EXPECT_THAT((std::vector{running.Get(), queued.Get()}), Each(testing::AnyOf(Result::Cancelled, Result::Refused)));
  EXPECT_FALSE(printer.Holder());
  EXPECT_THAT(OutsideLog::Lines(), Contains("Thread,2a,,CCommonPort::StatusThread,End"));
}

TEST_F(EthernetPortTest, DeleteControlEndsASendWhoseHoldWasDropped) {
  printer.Change(NeverDrain);
  OpenAndLock();
  Meanwhile send([&] { return Send(Job(100)); });
  Delay(10);
  // Once a poll has seen the rival, the port no longer holds the printer and CancelOperation
  // answers NotHeld, although the send is still running. Deleting the control must therefore be
  // able to end the send without the hold.
  printer.Change(Rival);
  Delay(kPoll);
  ASSERT_EQ(port->CancelOperation(), Result::NotHeld);
  ASSERT_TRUE(send.Running());
  EXPECT_EQ(DeleteControl(port), Result::Success);
  EXPECT_EQ(send.Get(), Result::Cancelled);
  // The control is gone, so the fixture must not keep a pointer to it.
  port = nullptr;
}

// ---- Holding the printer ----

TEST_F(EthernetPortTest, FollowsWhoHoldsThePrinter) {
  Open();
  printer.Change(Rival);
  Delay(2 * kPoll);
  EXPECT_EQ(sink.Take(PORT_EVENT_LOCK_STATE), Values{kLockOther});
  EXPECT_EQ(port->Lock(), Result::HeldByOtherHost);
  // The lock property speaks of this port's own hold. It stays free while a rival has the printer;
  // only the event says kLockOther.
  EXPECT_EQ(Property(PORT_STATE_LOCK), kLockFree);
  EXPECT_EQ(Send(Job(1)), Result::NotHeld);
  EXPECT_THAT(OutsideLog::Lines(), Contains("Info,2a,,Lock Used1,192.0.2.77"));

  // The printer now names this very host, but the port itself holds nothing, so some other user on
  // the host must have it. The port gives the same answer as for a foreign host and reports
  // kLockOther once more.
  printer.Change([](auto& settings) { settings.claimedHolder = sim::kHostAddress; });
  EXPECT_EQ(port->Lock(), Result::HeldByOtherHost);
  Delay(kPoll);
  printer.Change(NoRival);
  Delay(kPoll);
  EXPECT_EQ(sink.Take(PORT_EVENT_LOCK_STATE), (Values{kLockOther, kLockFree}));
  EXPECT_EQ(printer.Connections(), 0u);
}

TEST_F(EthernetPortTest, TakesThePrinterWhenItComesBack) {
  printer.PowerOff();
  // Locking a printer that is off succeeds: the port remembers the wish, shows the lock as held
  // and connects when the printer appears. Until then a send gets NotAvailable.
  OpenAndLock();
  EXPECT_EQ(Property(PORT_STATE_LOCK), kLockHeld);
  EXPECT_EQ(Send(Job(1)), Result::NotAvailable);

  // A stream that ends under the hold may have taken data with it, which only the client can send again.
  const Values lostData{kStatusPoweredOff, kStatusOnline};
  // Each mishap leaves the printer on at its end. The later four interrupt a stream that was up,
  // so they must report off and then online, even where the printer itself never went off or was
  // away for only 300 ms.
  const struct {
    std::function<void()> mishap;
    Values statuses;
  } kMishaps[] = {
      {[&] { printer.PowerOn(); }, {kStatusOnline}},
      {[&] { printer.ResetStream(); }, lostData},
      {[&] { printer.CloseStream(); }, lostData},
      {[&] { printer.PowerOff(), Delay(300), printer.PowerOn(); }, lostData},
      {[&] { printer.PowerOff(), Delay(2 * kPoll), printer.PowerOn(); }, lostData},
  };
  for (const auto& [mishap, statuses] : kMishaps) {
    mishap();
    Delay(2 * kPoll);
    EXPECT_EQ(sink.Take(PORT_EVENT_STATUS), statuses);
    EXPECT_EQ(Send(Job(5000)), Result::Success);
    EXPECT_EQ(printer.TakeReceived(), Job(5000));
  }
  // One stream for each of the five mishaps and no spare ones. No lock event may appear, since to
  // the client the hold was never interrupted.
  EXPECT_EQ(printer.Connections(), 5u);
  EXPECT_THAT(sink.Take(PORT_EVENT_LOCK_STATE), IsEmpty());
  EXPECT_THAT(OutsideLog::Lines(), Contains("Info,2a,,AutoLock"));
}

TEST_F(EthernetPortTest, ReportsADroppedHoldOnce) {
  Open();
  for (bool streamLost : {false, true}) {
    printer.Change(NoRival);
    ASSERT_EQ(port->Lock(), Result::Success);
    printer.Change(Rival);
    if (streamLost) printer.ResetStream();
    // Two polls go by, and the second must not repeat what the first reported. The outcome has to
    // be the same whether the stream was still up or had been reset when the rival was seen.
    Delay(2 * kPoll);
    EXPECT_EQ(sink.Take(PORT_EVENT_LOCK_STATE), (Values{kLockDropped, kLockOther})) << streamLost;
    EXPECT_FALSE(printer.Holder());
  }
}

TEST(EthernetPortRaceTest, APollDuringUnlockDoesNotTakeThePrinterBack) {
  for (uint64_t seed = 1; seed <= 12; ++seed) {
    sim::Restart(seed);
    Shop shop;
    // Polling every millisecond, for several seeds and random short holds, makes a poll overlap
    // Unlock in many different ways. The 70 ms after Unlock give a poll that began under the hold
    // time to finish, which is when it could wrongly connect again.
    shop.Settings().monitorInterval = 1;
    shop.Open();
    for (int job = 0; job < 4; ++job) {
      ASSERT_EQ(shop.port->Lock(), Result::Success);
      Delay(1 + sim::Random(3));
      ASSERT_EQ(shop.port->Unlock(), Result::Success);
      Delay(70);
      ASSERT_FALSE(shop.printer.Holder()) << seed;
    }
  }
}

// ---- Sending ----

TEST_F(EthernetPortTest, SendTimesOutWhenNothingGoesOut) {
  // With no capacity the printer accepts not a single byte, so the time-outs are pure waiting:
  // 5000 ms by default, or the 70 ms that the call asks for.
  printer.Change([](auto& settings) { settings.capacity = 0; });
  OpenAndLock();
  EXPECT_EQ(TimeOf([&] { EXPECT_EQ(Send(Job(10)), Result::Timeout); }), 5000u);
  EXPECT_EQ(TimeOf([&] { EXPECT_EQ(Send(Job(10), 70), Result::Timeout); }), 70u);
  EXPECT_EQ(written, 0u);
  const Bytes job = Job(1);
  // An empty view into a real buffer is a valid send of nothing. Only the missing buffer below
  // makes the call invalid.
  EXPECT_EQ(Send(ByteView(job).first(0)), Result::Success);
  EXPECT_EQ(port->Send(0, 70, job, nullptr), Result::InvalidArgument);
  EXPECT_EQ(Send({}), Result::InvalidArgument);  // no bytes, and no buffer either
}

TEST_F(EthernetPortTest, CancelEndsOneSendAndLeavesTheUnsentCount) {
  // The printer has room for 1000 bytes and never empties, so 1000 of the 2500 go out and 1500
  // stay in the unsent property after the cancel. The next complete send must bring that property
  // back to 0.
  printer.Change([](auto& settings) { settings.capacity = 1000, settings.bytesPerSecond = 0; });
  OpenAndLock();
  Meanwhile send([&] { return Send(Job(2500), kNoSendLimit); });
  Delay(100);
  EXPECT_EQ(port->CancelOperation(), Result::Success);
  EXPECT_EQ(send.Get(), Result::Cancelled);
  EXPECT_EQ(written, 1000u);
  EXPECT_EQ(Property(PORT_STATE_UNSENT), 1500u);

  printer.Change([](auto& settings) { settings = {}; });
  EXPECT_EQ(Send(Job(2500)), Result::Success);
  EXPECT_EQ(Property(PORT_STATE_UNSENT), 0u);
}

TEST_F(EthernetPortTest, SendWaitsForAnOfflinePrinterUnlessTheModeSaysOtherwise) {
  printer.SetOffline(true);
  OpenAndLock();
  ASSERT_EQ(port->SetProperty(0, PORT_STATE_SEND_MODE, 1), Result::Success);
  // In mode 1 the bytes go to the offline printer at once, but the send still waits 5 seconds for
  // the printer to finish before it gives up, logs that and returns Success.
  EXPECT_THAT(TimeOf([&] { EXPECT_EQ(Send(Job(10)), Result::Success); }), Between(5001, 5100));
  EXPECT_THAT(OutsideLog::Lines(), Contains("Info,2a,,CQXDevice::CheckFinishSending,Timeout"));
  EXPECT_EQ(printer.SendMode(), 1);
  EXPECT_EQ(printer.TakeReceived(), Job(10));

  ASSERT_EQ(port->SetProperty(0, PORT_STATE_SEND_MODE, 0), Result::Success);
  // In mode 0 the data is held back while the printer is offline, and the send must go on within 2
  // ms of its return.
  Meanwhile send([&] { return Send(Job(20)); });
  Delay(100);
  EXPECT_THAT(printer.Received(), IsEmpty());
  printer.SetOffline(false);
  EXPECT_LE(TimeOf([&] { EXPECT_EQ(send.Get(), Result::Success); }), 2u);
  EXPECT_EQ(printer.Received(), Job(20));
}

// ---- Status, received data and properties ----

TEST_F(EthernetPortTest, OfflineCountsOnlyAfter50Milliseconds) {
  Open();
  printer.SetOffline(true);
  EXPECT_EQ(Property(PORT_STATE_DEVICE_STATUS), kStatusOnline);
  // The limit is exact: still online after 49 ms, offline after 50. The way back has no such
  // delay, so 1 ms is enough.
  Delay(49);
  EXPECT_EQ(Property(PORT_STATE_DEVICE_STATUS), kStatusOnline);
  Delay(1);
  EXPECT_EQ(Property(PORT_STATE_DEVICE_STATUS), kStatusOffline);
  printer.SetOffline(false);
  Delay(1);
  EXPECT_EQ(Property(PORT_STATE_DEVICE_STATUS), kStatusOnline);
  EXPECT_EQ(sink.Take(PORT_EVENT_STATUS), (Values{kStatusOffline, kStatusOnline}));
}

TEST_F(EthernetPortTest, DeliversAtOnceAndLosesNothingWhilePaused) {
  OpenAndLock();
  printer.SendBack(Job(10'000));
  sim::Settle();
  EXPECT_EQ(sink.TakeData(), Job(10'000));

  ASSERT_EQ(port->SetProperty(0, PORT_STATE_RECEIVE_PAUSED, 1), Result::Success);
  ASSERT_EQ(port->SetProperty(0, PORT_STATE_STATUS_PAUSED, 1), Result::Success);
  const uint32_t polls = printer.TawlRequests(tawl::kStatus);
  printer.SendBack(Job(30));
  // Both pauses are on: received data has to be kept rather than dropped, and the status requests
  // must stop. Releasing the receive pause delivers the kept 30 bytes without waiting for a poll.
  Delay(2 * kPoll);
  EXPECT_THAT(sink.TakeData(), IsEmpty());
  EXPECT_EQ(printer.TawlRequests(tawl::kStatus), polls);
  ASSERT_EQ(port->SetProperty(0, PORT_STATE_RECEIVE_PAUSED, 0), Result::Success);
  sim::Settle();
  EXPECT_EQ(sink.TakeData(), Job(30));

  // Unlock must not wait for a paused poll, and it ends the status pause, so the pause does not
  // outlast the hold.
  EXPECT_EQ(TimeOf([&] { port->Unlock(); }), 0u);
  EXPECT_EQ(Property(PORT_STATE_STATUS_PAUSED), 0u);
}

TEST_F(EthernetPortTest, PropertiesKeepTheirRules) {
  Open();
  EXPECT_EQ(port->SetProperty(0, PORT_STATE_UNSENT, 1), Result::NotHeld);
  ASSERT_EQ(port->Lock(), Result::Success);
  // Send mode is checked on the full 64 bits, so 0x100000001 is invalid instead of being cut to a
  // valid 1. The unsent count does keep just its low 32 bits: 0x100001000 is stored as 0x1000.
  const std::tuple<uint32_t, uint64_t, Result> cases[] = {
      {PORT_STATE_LOCK, 0, Result::ReadOnly},
      {PORT_STATE_DEVICE_STATUS, 1, Result::ReadOnly},
      {PORT_STATE_RECEIVE_PAUSED, 2, Result::InvalidArgument},
      {PORT_STATE_SEND_MODE, 0x100000001, Result::InvalidArgument},
      {6, 0, Result::NotSupported},
      {PORT_STATE_UNSENT, 0x100001000, Result::Success},
  };
  for (const auto& [key, value, expected] : cases) EXPECT_EQ(port->SetProperty(0, key, value), expected) << key;
  EXPECT_EQ(Property(PORT_STATE_UNSENT), 0x1000u);

  uint64_t value = 0;
  EXPECT_EQ(port->GetProperty(0, 6, &value), Result::NotSupported);
  EXPECT_EQ(port->GetProperty(0, PORT_STATE_LOCK, nullptr), Result::Failure);
  EXPECT_EQ(port->GetCapability(0, 1, &value), Result::NotSupported);
  EXPECT_EQ(port->GetCapability(0, kCapabilityBits, &value), Result::Success);
  EXPECT_EQ(value, 7u);
}

TEST_F(EthernetPortTest, PassesRawDatagrams) {
  // To port 3289 with a time-out of 300 ms: who holds the printer?
  Bytes command{0xD9, 0x0C, 0x2C, 0x01, 0, 0, 'V', 'O', 'R', 'A', 'N', 'Q', 3, 0, 0, 0x17, 0, 0, 0, 0};
  Bytes reply(18);
  uint32_t length = 1;
  const auto ask = [&](ByteView bytes, MutableByteView into) {
    return port->ExtendFunction(0, kExtendRawDatagram, bytes, into, &length);
  };
  Open();
  EXPECT_EQ(ask(command, reply), Result::NotHeld);
  ASSERT_EQ(port->Lock(), Result::Success);
  EXPECT_EQ(port->ExtendFunction(0, 2, command, reply, &length), Result::NotSupported);
  EXPECT_EQ(port->ExtendFunction(0, kExtendRawDatagram, command, reply, nullptr), Result::InvalidArgument);
  // The first 6 bytes carry the port and the time-out, and the datagram follows them. A command
  // that ends there has nothing to send.
  EXPECT_EQ(ask(Slice(command, 0, 6), reply), Result::InvalidArgument);
  // One byte too few: the call fails but still reports the needed length, 18. With room enough,
  // the last four bytes of the reply name the host that took the lock above.
  EXPECT_EQ(ask(command, std::span(reply).first(17)), Result::BufferTooSmall);
  EXPECT_EQ(length, 18u);
  EXPECT_EQ(ask(command, reply), Result::Success);
  EXPECT_THAT(Slice(reply, 14), ElementsAre(192, 0, 2, 1));

  // This spoils the first byte of the datagram itself, so the printer does not answer. The call
  // then lasts the 300 ms given in the command and sets the length to 0.
  command[6] = 'X';
  EXPECT_EQ(TimeOf([&] { EXPECT_EQ(ask(command, reply), Result::Timeout); }), 300u);
  EXPECT_EQ(length, 0u);
}

}  // namespace
}  // namespace ulvermon::netio::port_test
