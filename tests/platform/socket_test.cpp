#include "platform/socket.h"

#include <gtest/gtest.h>

#include <array>

#include "base/bytes.h"
#include "platform/clock.h"
#include "platform/thread.h"

namespace ulvermon::platform {
namespace {

constexpr Ipv4Address kLoopback{127, 0, 0, 1};
constexpr uint32_t kPatience = 10'000;

class SocketTest : public testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(StartSockets()); }

  static Endpoint OpenBound(Socket& socket, SocketType type) {
    EXPECT_EQ(socket.Open(type), 0u);
    EXPECT_EQ(socket.Bind({kLoopback, 0}), 0u);
    return socket.LocalEndpoint().value_or(Endpoint{});
  }

  void ConnectPair() {
    Socket listener;
    const Endpoint where = OpenBound(listener, SocketType::Stream);
    ASSERT_EQ(listener.Listen(), 0u);
    ASSERT_EQ(client_.Open(SocketType::Stream), 0u);
    ASSERT_EQ(client_.SetOption(socket_option::kSendBuffer, 4096), 0u);
    ASSERT_TRUE(client_.Connect(where).Done());
    const SocketResult accepted = listener.Accept(server_, kPatience);
    ASSERT_TRUE(accepted.Done());
    EXPECT_EQ(accepted.peer, client_.LocalEndpoint());
  }

  // Sends until the stream takes no more, and answers how much that was.
  size_t Fill() {
    size_t total = 0;
    SocketResult sent;
    while ((sent = client_.Send(buffer_, 200)).Done()) total += sent.count;
    EXPECT_EQ(sent.status, SocketStatus::TimedOut);
    return total;
  }

  Socket client_, server_;
  std::array<uint8_t, 4096> buffer_{};
};

TEST_F(SocketTest, ParsesDottedAddressesOnly) {
  EXPECT_EQ(ParseIpv4Address("192.0.2.10"), (Ipv4Address{192, 0, 2, 10}));
  for (const char* text : {"", "printer", "192.0.2.300", "192.0.2.10.1", "255.255.255.255"}) {
    EXPECT_EQ(ParseIpv4Address(text), std::nullopt) << text;
  }
}

TEST_F(SocketTest, DatagramsKeepTheirBoundsAndNameTheirSender) {
  const Endpoint server = OpenBound(server_, SocketType::Datagram);
  const Endpoint client = OpenBound(client_, SocketType::Datagram);
  for (const char* text : {"too long", "fits", ""}) ASSERT_TRUE(client_.SendTo(AsBytes(text), server, 0).Done());

  std::array<uint8_t, 4> small;
  EXPECT_EQ(server_.ReceiveFrom(small, kPatience).error, socket_error::kMessageTooLong);
  const SocketResult got = server_.ReceiveFrom(small, kPatience);
  EXPECT_EQ(AsChars(Slice(small, 0, got.count)), "fits");
  EXPECT_EQ(got.peer, client);
  const SocketResult empty = server_.ReceiveFrom(small, kPatience);
  EXPECT_TRUE(empty.Done() && empty.count == 0);

  const Deadline deadline = DeadlineIn(50);
  EXPECT_EQ(server_.ReceiveFrom(small, 50).status, SocketStatus::TimedOut);
  EXPECT_TRUE(deadline.Reached(Ticks()));
}

TEST_F(SocketTest, AStopEndsEveryKindOfWait) {
  ConnectPair();
  Fill();
  Socket datagrams, listener, accepted;
  OpenBound(datagrams, SocketType::Datagram);
  OpenBound(listener, SocketType::Stream);
  ASSERT_EQ(listener.Listen(), 0u);

  const std::function<SocketResult(const Event*)> waits[] = {
      [&](const Event* stop) { return datagrams.ReceiveFrom(buffer_, kInfinite, stop); },
      [&](const Event* stop) { return listener.Accept(accepted, kInfinite, stop); },
      [&](const Event* stop) { return client_.Receive(buffer_, kInfinite, stop); },
      [&](const Event* stop) { return client_.AwaitInput(kInfinite, stop); },
      [&](const Event* stop) {
        SocketResult sent;
        while ((sent = client_.Send(buffer_, kInfinite, stop)).Done()) {
        }
        return sent;
      },
  };
  for (const auto& wait : waits) {
    SocketResult result;
    Thread waiter;
    ASSERT_TRUE(waiter.Start("waiter", [&] { result = wait(&waiter.StopSignal()); }));
    EXPECT_FALSE(waiter.Join(50));
    waiter.Stop();
    EXPECT_EQ(result.status, SocketStatus::Stopped);
  }
}

TEST_F(SocketTest, ASenderAndAReceiverWaitSideBySide) {
  ConnectPair();
  const size_t filled = Fill();
  SocketResult sent, received;
  std::array<uint8_t, 1> answer{};
  Thread sender, receiver;
  ASSERT_TRUE(
      receiver.Start("receiver", [&] { received = client_.Receive(answer, kInfinite, &receiver.StopSignal()); }));
  ASSERT_TRUE(sender.Start("sender", [&] { sent = client_.Send(AsBytes("!"), kInfinite, &sender.StopSignal()); }));
  Delay(50);

  for (size_t total = 0; total <= filled;) {
    const SocketResult got = server_.Receive(buffer_, kPatience);
    ASSERT_GT(got.count, 0u);
    total += got.count;
  }
  ASSERT_TRUE(sender.Join(kPatience));
  EXPECT_EQ(sent.count, 1u);
  ASSERT_TRUE(server_.Send(AsBytes("?"), kPatience).Done());
  ASSERT_TRUE(receiver.Join(kPatience));
  EXPECT_EQ(received.count, 1u);
  EXPECT_EQ(answer[0], '?');
}

TEST_F(SocketTest, TheEndOfAStreamComesAfterItsLastBytes) {
  ConnectPair();
  ASSERT_TRUE(client_.Send(AsBytes("last"), kPatience).Done());
  client_.Shutdown();
  client_.Close();
  EXPECT_TRUE(server_.AwaitInput(kPatience).Done());
  EXPECT_EQ(AsChars(Slice(buffer_, 0, server_.Receive(buffer_, 0).count)), "last");
  const SocketResult end = server_.Receive(buffer_, kPatience);
  EXPECT_TRUE(end.Done() && end.count == 0);
}

TEST_F(SocketTest, FailuresCarryTheirCode) {
  ConnectPair();
  server_.Abort();
  const SocketResult end = client_.Receive(buffer_, kPatience);
  // Wine tells of a reset as of an orderly end.
  EXPECT_TRUE(end.error == socket_error::kConnectionReset || (end.Done() && end.count == 0));
  EXPECT_EQ(server_.Send(buffer_, 0).error, socket_error::kNotASocket);

  const Endpoint deaf = OpenBound(server_, SocketType::Stream);
  ASSERT_EQ(client_.Open(SocketType::Stream), 0u);
  EXPECT_EQ(client_.Connect(deaf).error, socket_error::kConnectionRefused);

  const Endpoint taken = OpenBound(server_, SocketType::Datagram);
  ASSERT_EQ(client_.Open(SocketType::Datagram), 0u);
  EXPECT_EQ(client_.Bind(taken), socket_error::kAddressInUse);
}

}  // namespace
}  // namespace ulvermon::platform
