// The fake printer's own rules, on which the tests of everything above rely.

#include "fakes/network_printer.h"

#include <gtest/gtest.h>

#include "fakes/receipt_printer.h"
#include "platform/clock.h"
#include "sim/sim.h"
#include "sim/socket.h"

namespace ulvermon::fakes {
namespace {

platform::Socket ConnectFrom(const platform::Ipv4Address& host) {
  platform::Socket socket;
  EXPECT_EQ(socket.Open(platform::SocketType::Stream), 0u);
  EXPECT_EQ(socket.Bind({host, 0}), 0u);
  EXPECT_TRUE(socket.Connect({kPrinterAddress, 9100}).Done());
  sim::Settle();
  return socket;
}

TEST(NetworkPrinter, HasOneHolderAtATime) {
  NetworkPrinter printer;
  platform::Socket first = ConnectFrom(kOtherHostAddress);
  EXPECT_FALSE(ConnectFrom(sim::kHostAddress).Send(AsBytes("no"), 0).Done());
  EXPECT_EQ(printer.Holder(), kOtherHostAddress);
  first.Close();
  const platform::Socket second = ConnectFrom(sim::kHostAddress);
  EXPECT_EQ(printer.Holder(), sim::kHostAddress);
}

TEST(NetworkPrinter, DrainsAtItsRateWhileOnline) {
  NetworkPrinter printer;
  printer.Change([](auto& settings) { settings.bytesPerSecond = 100; });
  ConnectFrom(sim::kHostAddress).Send(Bytes(300), 0);
  platform::Delay(1000);
  printer.SetOffline(true);
  platform::Delay(5000);
  EXPECT_EQ(printer.Held(), 200u);
  printer.SetOffline(false);
  platform::Delay(2000);
  EXPECT_EQ(printer.Held(), 0u);
  EXPECT_EQ(printer.PeakHeld(), 300u);
}

TEST(NetworkPrinter, JoinsTheStreamToAWire) {
  ReceiptPrinter mechanism;
  NetworkPrinter printer(kPrinterAddress, &mechanism);
  platform::Socket host = ConnectFrom(sim::kHostAddress);
  Bytes answer(16);
  host.Send(Bytes{0x10, 0x04, 0x01}, 0);  // a real-time status request
  EXPECT_EQ(host.Receive(answer, 1).count, 1u);
  mechanism.Blurt(AsBytes("news"));
  EXPECT_EQ(AsChars(Slice(answer, 0, host.Receive(answer, 6).count)), "news");
}

// Its power-on notice, for one, reaches no host that connects after it.
TEST(NetworkPrinter, SaysNothingToAHostOfWhatItSaidWhileNobodyHeldTheStream) {
  ReceiptPrinter mechanism;
  NetworkPrinter printer(kPrinterAddress, &mechanism);
  mechanism.Blurt(AsBytes("unheard"));
  platform::Socket host = ConnectFrom(sim::kHostAddress);
  mechanism.Blurt(AsBytes("news"));
  Bytes answer(16);
  EXPECT_EQ(AsChars(Slice(answer, 0, host.Receive(answer, 6).count)), "news");
}

}  // namespace
}  // namespace ulvermon::fakes
