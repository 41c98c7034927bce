// The generic device against an agent that we did not write. snmp_agent_test.sh starts it; it reports the test
// network's real TCP table, and so the connections to the plain listener here.

#include <gtest/gtest.h>

#include <array>
#include <atomic>

#include "fakes/network_printer.h"
#include "netio/channels/ethernet_connection.h"
#include "netio/network_io.h"
#include "platform/clock.h"
#include "platform/socket.h"
#include "platform/thread.h"

namespace ulvermon::netio {
namespace {

using platform::Socket;
using platform::SocketType;

// Runs a port against a live SNMP agent and a bare listening socket, so that what the port learns
// about connections comes from real ones. SetUp starts the listener, waits through a separate
// observer until the agent lists no connection to the data port, and only then opens the port
// under test. Jobs travel from Send to ServeOne, and a rival socket bound to another address
// provokes the refusal. The agent's table lags behind the sockets, so AwaitTable has to come
// between a change of connections and a step that counts on it.
constexpr uint32_t kPatience = 40'000;  // the agent caches its table for seconds at a time
constexpr uint16_t kDataPort = 9100;

class SnmpAgentTest : public testing::Test, IPortEventSink {
 protected:
  void SetUp() override {
    ASSERT_EQ(Initialize(nullptr), Result::Success);
    ASSERT_EQ(listener_.Open(SocketType::Stream), 0u);
    // Both tests bind the same port, and this lets the later one do so while connections of the
    // earlier one are still winding down.
    ASSERT_EQ(listener_.SetOption(platform::socket_option::kReuseAddress, 1), 0u);
    ASSERT_EQ(listener_.Bind({{}, kDataPort}), 0u);
    ASSERT_EQ(listener_.Listen(), 0u);
    ASSERT_EQ(observer_.Open(&param_, 1), Result::Success);
    ASSERT_TRUE(AwaitTable(false));

    ASSERT_EQ(CreateControl(this, &port_), Result::Success);
    ASSERT_EQ(port_->Open(&param_, 2), Result::Success);
    // Read without waiting, so the status event has to arrive before Open returns.
    ASSERT_EQ(status_, kStatusOnline);
  }

  void TearDown() override {
    if (port_) DeleteControl(port_);
    EXPECT_EQ(Terminate(), Result::Success);
  }

  uint32_t OnEvent(uint32_t code, uint32_t, const uint32_t* value, ByteView) override {
    if (code == PORT_EVENT_STATUS) status_ = *value;
    return 0;
  }

  // Waits until the agent lists a connection to the data port, or lists none.
  bool AwaitTable(bool listed) {
    const Deadline deadline = platform::DeadlineIn(kPatience);
    // The name stops after the local address and port of a row in the TCP table, leaving the
    // remote end open, so a connection from anywhere matches. Success means that one is listed and
    // Refused that none is; any other result, such as a time-out, keeps the loop going.
    while (observer_.SnmpSendReceive(kDefaultTimeout, u"1.3.6.1.2.1.6.13.1.3.192.0.2.10.9100", nullptr) !=
           (listed ? Result::Success : Result::Refused)) {
      if (deadline.Reached(platform::Ticks())) return false;
      platform::Delay(100);
    }
    return true;
  }

  // All that the next connection brings. The other side closes first, so no row lingers for this one.
  Bytes ServeOne(const platform::Event* stop = nullptr) {
    Socket connection;
    Bytes bytes;
    // EXPECT rather than ASSERT, because the latter cannot be used in a function that returns a
    // value.
    EXPECT_TRUE(listener_.Accept(connection, kPatience, stop).Done());
    std::array<uint8_t, 4096> buffer;
    // A count of zero ends the loop on a close, but also on a time-out or a stop, so callers that
    // care compare the bytes.
    while (const size_t count = connection.Receive(buffer, kPatience, stop).count) {
      Append(bytes, Slice(buffer, 0, count));
    }
    return bytes;
  }

  const _PORT_OPEN_PARAM param_{
      .deviceKind = kDeviceKindGeneric,
      .addressInfo = _PORT_ADDRESS_INFO{.address = fakes::kPrinterAddressText, .monitorTimeout = 3000}};
  Socket listener_;
  CEthernetConnection observer_{nullptr};
  CEthernetPort* port_ = nullptr;
  std::atomic<uint32_t> status_ = kStatusPoweredOff;
};

TEST_F(SnmpAgentTest, ProbesLocksSendsAndUnlocks) {
  CSharedBuffer description;
  ASSERT_EQ(observer_.SnmpSendReceive(kDefaultTimeout, u"1.3.6.1.2.1.1.1", &description), Result::Success);
  EXPECT_EQ(AsChars(description), "Receipt printer");

  Bytes job(300'000), arrived;
  // The pattern repeats every 251 bytes, which does not divide the usual buffer sizes: losing a
  // block of 4096 would shift it by 80 and show in the comparison.
  for (size_t i = 0; i < job.size(); ++i) job[i] = static_cast<uint8_t>(i % 251);
  platform::Thread printer;
  ASSERT_TRUE(printer.Start("listener", [&] { arrived = ServeOne(&printer.StopSignal()); }));

  ASSERT_EQ(port_->Lock(), Result::Success);
  uint32_t written = 0;
  EXPECT_EQ(port_->Send(kKindClient, kDefaultTimeout, job, &written), Result::Success);
  EXPECT_EQ(written, job.size());
  // Unlocking closes the connection, which is what ends ServeOne; `arrived` belongs to the thread
  // until the Join below.
  EXPECT_EQ(port_->Unlock(), Result::Success);
  ASSERT_TRUE(printer.Join(kPatience));
  EXPECT_TRUE(arrived == job) << arrived.size() << " bytes arrived";
}

TEST_F(SnmpAgentTest, IsRefusedWhileAnotherAddressHoldsThePort) {
  Socket rival;
  ASSERT_EQ(rival.Open(SocketType::Stream), 0u);
  ASSERT_EQ(rival.Bind({fakes::kOtherHostAddress, 0}), 0u);
  ASSERT_TRUE(rival.Connect({fakes::kPrinterAddress, kDataPort}).Done());
  ASSERT_TRUE(AwaitTable(true));
  EXPECT_EQ(port_->Lock(), Result::HeldByOtherHost);

  rival.Close();
  // The rival's connection was waiting in the listener's queue and has to be taken and closed on
  // this side too before its row can go.
  ServeOne();
  Socket intruder;
  // With the rival served, the queue must be empty, which shows that the refused Lock never
  // connected.
  EXPECT_EQ(listener_.Accept(intruder, 0).status, platform::SocketStatus::TimedOut);

  ASSERT_TRUE(AwaitTable(false));
  EXPECT_EQ(port_->Lock(), Result::Success);
  EXPECT_EQ(port_->Unlock(), Result::Success);
  // Takes the connection that Lock made, so that it does not stay open at this end.
  ServeOne();
}

}  // namespace
}  // namespace ulvermon::netio
