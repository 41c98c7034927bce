/*
 * Checks the generic device kind, first through the whole port and then by calling the device
 * directly. Through the port it must print and receive over the stream without TAWL status or
 * buffer-state requests, and refuse what it cannot do. The direct test wires up connection, state
 * store and cancel flag by hand, because there each reason for a failed lock can be seen apart.
 */
#include "netio/devices/generic_device.h"

#include "netio/ethernet_state_store.h"
#include "port_fixture.h"

namespace ulvermon::netio::port_test {
namespace {

using platform::Delay;

// The kind is set in the constructor, so it is in place before a test body opens the port.
struct GenericPortTest : ShopTest {
  GenericPortTest() { param.deviceKind = kDeviceKindGeneric; }
};

TEST_F(GenericPortTest, PrintsWithoutTawl) {
  OpenAndLock();
  EXPECT_EQ(Send(Job(50'000)), Result::Success);
  EXPECT_EQ(printer.Received(), Job(50'000));
  printer.SendBack(Job(3));
  sim::Settle();
  EXPECT_EQ(sink.TakeData(), Job(3));
  EXPECT_EQ(printer.TawlRequests(fakes::tawl::kStatus) + printer.TawlRequests(fakes::tawl::kBufferState), 0u);

  uint64_t bits = 0;
  EXPECT_EQ(port->GetCapability(0, kCapabilityBits, &bits), Result::Success);
  // The Ethernet port's property test expects 7 with the fixture's own kind; here the bit of value
  // 2 is missing.
  EXPECT_EQ(bits, 5u);
  EXPECT_EQ(port->ResetDevice(), Result::NotSupported);
  EXPECT_EQ(port->SetProperty(0, PORT_STATE_SEND_MODE, 1), Result::NotSupported);

  // The refusal does not outlast the opening.
  port->Close();
  // Open takes the kind from the parameters, so the same port object can change kind between two
  // openings and must forget what the last device refused.
  param.deviceKind = kDeviceKindQX;
  OpenAndLock();
  EXPECT_EQ(port->SetProperty(0, PORT_STATE_SEND_MODE, 1), Result::Success);
}

TEST_F(GenericPortTest, GoesOffAfterBothCountsAndComesBack) {
  Settings().wiredOfflineCount = 1;
  Open();
  EXPECT_EQ(firstStatus, Values{kStatusOnline});
  printer.PowerOff();
  // Even with a configured count of 1, two polls without an answer are not enough to report the
  // printer as off. The event comes within the next two seconds.
  Delay(2 * kPoll);
  EXPECT_EQ(sink.Take(PORT_EVENT_STATUS), Values{});
  Delay(2000);
  EXPECT_EQ(sink.Take(PORT_EVENT_STATUS), Values{kStatusPoweredOff});
  printer.PowerOn();
  Delay(2000);
  EXPECT_EQ(sink.Take(PORT_EVENT_STATUS), Values{kStatusOnline});
}

TEST_F(GenericPortTest, AStreamThatBacksUpTimesOutAndSaysHowFarItGot) {
  OpenAndLock();
  printer.Change([](auto& settings) { settings.reading = false; });
  EXPECT_EQ(Send(Job(100'000), 1500), Result::Timeout);
  printer.Change([](auto& settings) { settings.reading = true; });
  // The written count covers bytes the stream took before the printer read them. If 60,000 had
  // been taken, the printer would receive those 60,000 once it reads again, and 40,000 would be
  // left as unsent.
  EXPECT_EQ(printer.Received(), Job(written));
  EXPECT_EQ(Property(PORT_STATE_UNSENT), 100'000u - written);
}

// The port turns several of Lock's answers into one, so these go to the device itself.
TEST(GenericDeviceTest, LockTellsWhyItFailedAndLeavesNoStream) {
  fakes::NetworkPrinter printer;
  const _PORT_OPEN_PARAM param{.deviceKind = kDeviceKindGeneric, .addressInfo = {{fakes::kPrinterAddressText}}};
  CEthernetConnection connection(nullptr);
  ASSERT_EQ(connection.Open(&param, 1), Result::Success);
  CEthernetStateStore store;
  CancelFlag cancel;
  CNetGenericDevice device(param, {store, connection, cancel, 1});
  EXPECT_EQ(device.Lock(), Result::NotAvailable);
  // Lock answers NotAvailable until the store has a status for the printer, so the test does what
  // a poll would do and stores one.
  store.SetValue(kKindPort, PORT_STATE_DEVICE_STATUS, device.UpdateState(), true);

  const auto lockWhileNaming = [&](platform::Ipv4Address holder) {
    printer.Change([&](auto& settings) { settings.claimedHolder = holder; });
    return device.Lock();
  };
  EXPECT_EQ(lockWhileNaming(fakes::kOtherHostAddress), Result::HeldByOtherHost);
  EXPECT_EQ(lockWhileNaming(sim::kHostAddress), Result::HeldByThisHost);
  // A loopback address named by the printer does not count as this host. None of the three
  // refusals so far may have opened a stream.
  EXPECT_EQ(lockWhileNaming({127, 0, 0, 1}), Result::HeldByOtherHost);
  EXPECT_EQ(printer.Connections(), 0u);
  // An empty holder address is no reason to refuse, so Lock connects and waits to be named as
  // holder. That never happens, and after 10 seconds it must give up and close its stream.
  EXPECT_THAT(TimeOf([&] { EXPECT_EQ(lockWhileNaming({}), Result::Timeout); }), Between(10'000, 10'064));
  EXPECT_FALSE(printer.Holder());

  printer.Change([](auto& settings) { settings = {.holderAlias = fakes::kOtherHostAddress}; });
  EXPECT_EQ(device.Lock(), Result::HeldByOtherHost);  // it lost the race
  EXPECT_EQ(printer.Connections(), 2u);
  EXPECT_FALSE(printer.Holder());

  // Knowing itself only by a loopback address, the host cannot tell whether the named holder is
  // itself. The same holder that gave HeldByThisHost above now gives NotAvailable.
  sim::State<sim::Network>().hostAddresses = {{{127, 0, 1, 1}}};
  EXPECT_EQ(lockWhileNaming(sim::kHostAddress), Result::NotAvailable);
}

}  // namespace
}  // namespace ulvermon::netio::port_test
