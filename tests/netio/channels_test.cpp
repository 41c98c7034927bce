/*
 * Runs the set of network channels, datagrams for TAWL and SNMP and a TCP stream, against a
 * simulated network and printer. Tests plant faults, delays and altered replies in network_, make
 * a call on set_, then check its result, the simulated time it took, the sockets left open and the
 * exact log lines. The fixture is also the set's listener and collects the socket errors it is
 * told of. Notices, Lines and Lap each cover the time since their last call and start afresh, so
 * moving or adding one changes what the next one sees.
 */
#include <gmock/gmock.h>

#include <algorithm>
#include <string>
#include <vector>

#include "base/text.h"
#include "fakes/network_printer.h"
#include "netio/channels/ethernet_connection.h"
#include "netio/channels/ethernet_tcp.h"
#include "netio/channels/snmp_codec.h"
#include "netio/log_wrapper.h"
#include "platform/clock.h"
#include "sim/sim.h"
#include "sim/socket.h"

namespace ulvermon::netio {
namespace {

using fakes::NetworkPrinter;
using platform::Endpoint;
using sim::Datagram;
using sim::SocketCall;
using testing::ElementsAre;
using testing::IsEmpty;
using testing::MatchesRegex;
using testing::SizeIs;
using testing::StartsWith;
namespace socket_error = platform::socket_error;
namespace socket_option = platform::socket_option;

// Given to Open and found again as the second field of the log lines, as in "API,7,,socket".
constexpr uint64_t kId = 7;
// Names no instance. A lookup answers with the first object below it, 1.3.6.1.2.1.1.1.0.
constexpr char16_t kSysDescr[] = u"1.3.6.1.2.1.1.1";

// Poses as the log library. Its functions are handed out as bare pointers and so have no object;
// the lines are kept in the simulation's state instead.
struct ChannelLog {
  static uint32_t Succeed() { return 0; }
  static void Line(const char16_t*, const char16_t* line) {
    const sim::Unwatched unwatched;
    sim::State<ChannelLog>().lines.push_back(ToUtf8(line));
  }
  // Drops the bytes and keeps the line, so a logged block shows up as its heading alone, such as
  // "Read,7,,1000".
  static void Data(const char16_t* component, uint32_t, const uint8_t*, const char16_t* line) { Line(component, line); }

  std::vector<std::string> lines;
};

class ChannelsTest : public testing::Test, IPortNotify {
 protected:
  ChannelsTest() {
    // The library must be in the machine's table before Load looks for it, and the log must be
    // loaded before Open for the lines of the set to be caught.
    sim::State<sim::Machine>().libraries[u"C:\\Windows\\System32\\Quennet.dll"] = {
        {"QuenLog_Initialize", reinterpret_cast<void*>(&ChannelLog::Succeed)},
        {"QuenLog_Terminate", reinterpret_cast<void*>(&ChannelLog::Succeed)},
        {"QuenLog_Log", reinterpret_cast<void*>(&ChannelLog::Line)},
        {"QuenLog_LogData", reinterpret_cast<void*>(&ChannelLog::Data)}};
    EXPECT_EQ(NetLog().Load(u"PORT"), Result::Success);
    EXPECT_EQ(set_.Open(&param_, kId), Result::Success);
  }

  void TearDown() override {
    // The set closes before the log unloads, because a receive thread that ends still writes a
    // line.
    set_.Close();
    NetLog().Unload();
  }

  uint32_t Notify(uint32_t code, uint32_t flag, const uint32_t* value, ByteView data) override {
    const sim::Unwatched unwatched;
    EXPECT_TRUE(code == PORT_EVENT_SOCKET_ERROR && flag == 2 && value[0] == 0 && data.empty());
    // The value is two words, a 0 and the socket error. Only the second differs between notices,
    // so it is the one kept.
    notices_.push_back(value[1]);
    return 0;
  }

  // The socket errors reported since the last look.
  std::vector<uint32_t> Notices() {
    const sim::Unwatched unwatched;
    return std::exchange(notices_, {});
  }

  // The lines that begin so, of those written since the last look.
  static std::vector<std::string> Lines(std::string_view start = "") {
    const sim::Unwatched unwatched;
    // Takes the whole log before filtering. Lines that do not match are gone as well: asking for
    // "API,7,,recv" also throws away the send lines written before it.
    auto lines = std::exchange(sim::State<ChannelLog>().lines, {});
    std::erase_if(lines, [&](const std::string& line) { return !line.starts_with(start); });
    return lines;
  }

  // Lets a test decide the fate of each datagram that the printer sends.
  void OnReply(std::function<void(Datagram&)> change) {
    // Requests pass unchanged, as they do not come from the printer's address. Setting a handler
    // replaces the one before it, including any that a test put in network_ itself.
    network_.onDatagram = [change](Datagram& datagram) {
      if (datagram.from.address == fakes::kPrinterAddress) change(datagram);
    };
  }

  // The plain TAWL question of these tests, answered with four zero bytes in reply_. The default
  // time-out is 500 ms, as the three time-outs that make 1500 further down show.
  Result AskOwner(uint32_t timeout = kDefaultTimeout) {
    return set_.TawlSendReceive(timeout, fakes::tawl::kLockOwner, kTawlQuery, {}, &reply_);
  }

  void ConnectAndReceive() {
    ASSERT_EQ(set_.Connect(), Result::Success);
    ASSERT_EQ(set_.StartReceive(), Result::Success);
    sim::Settle();
  }

  std::string Drain() {
    // Settles once, then reads until the queue is empty. Data that the receiver can fetch only
    // after the queue has room again needs another call.
    sim::Settle();
    std::string text;
    for (CSharedBuffer block; set_.ReadReceived(&block);) text += AsChars(block);
    return text;
  }

  // Simulated milliseconds since the last call, or since the fixture was built for the first one.
  uint64_t Lap() { return sim::Now() - std::exchange(lap_, sim::Now()); }

  sim::Network& network_ = sim::State<sim::Network>();
  NetworkPrinter printer_;
  _PORT_OPEN_PARAM param_{.addressInfo = _PORT_ADDRESS_INFO{.address = fakes::kPrinterAddressText}};
  std::vector<uint32_t> notices_;
  CEthernetConnection set_{this};
  CSharedBuffer reply_;
  // Not 0, so that a Send that reports 0 bytes is seen to have written the count.
  uint32_t sent_ = 99;
  uint64_t lap_ = sim::Now();
};

// ---- The set ----

TEST_F(ChannelsTest, OpensAllChannelsOrNone) {
  // A second Open is refused and leaves the open channels working, as the exchange after it shows.
  EXPECT_EQ(set_.Open(&param_, kId), Result::Failure);
  EXPECT_EQ(AskOwner(), Result::Success);
  const std::pair send{socket_option::kSendBuffer, 512}, receive{socket_option::kReceiveBuffer, 512};
  EXPECT_THAT(network_.options, ElementsAre(send, receive, send, receive));
  set_.Close();
  // What is still open now belongs to the simulated printer and is the baseline for finding leaked
  // sockets.
  const size_t printersSockets = sim::OpenSockets();

  // Three of the four options go through and the fourth, the receive buffer of the second channel,
  // fails. The first channel is complete by then and has to be closed again.
  network_.faults[SocketCall::SetOption] = {.after = 3};
  EXPECT_EQ(set_.Open(&param_, kId), Result::Failure);
  network_.faults[SocketCall::Open] = {.after = 1};
  EXPECT_EQ(set_.Open(&param_, kId), Result::Failure);
  // 300 does not fit an address byte, and a bad address is InvalidArgument rather than Failure.
  param_.addressInfo->address = u"192.168.0.300";
  EXPECT_EQ(set_.Open(&param_, kId), Result::InvalidArgument);
  // Numbers in the log are hexadecimal: 2742 is 10050, the network-down error that a fault carries
  // when the test names none.
  EXPECT_THAT(Lines(), ElementsAre(MatchesRegex("API,7,,setsockopt,ffffffff,2742,CEthernetTawl::Open,.*,ffff,1002"),
                                   "API,7,,socket,ffffffff,2742,CEthernetUDP::Open",
                                   MatchesRegex("API,7,,inet_addr,.*,CEthernetUDP::Open,.*192.168.0.300.*")));
  EXPECT_EQ(sim::OpenSockets(), printersSockets);

  // Without parameters nothing opens. The calls that follow must then fail cleanly, while Close
  // still succeeds on a set that holds nothing.
  EXPECT_EQ(set_.Open(nullptr, kId), Result::Failure);
  EXPECT_EQ(AskOwner(), Result::Failure);
  EXPECT_EQ(set_.Connect(), Result::Failure);
  EXPECT_EQ(set_.Send(0, AsBytes("x"), &sent_), Result::Failure);
  EXPECT_EQ(set_.Close(), Result::Success);
}

TEST_F(ChannelsTest, ARawExchangeBorrowsAChannelOrMakesOne) {
  std::vector<uint16_t> sources;
  network_.onDatagram = [&](Datagram& datagram) {
    sources.push_back(datagram.from.port);
    sim::Deliver({.from = datagram.to, .to = datagram.from, .bytes = datagram.bytes});
  };
  const size_t sockets = sim::OpenSockets();
  // The set already has channels for ports 161 and 3289 and lends their sockets, so both exchanges
  // leave from the same source port. Port 4000 has none and gets a new socket for each exchange,
  // which is closed again afterwards.
  for (const uint16_t port : std::initializer_list<uint16_t>{161, 161, 3289, 3289, 4000, 4000}) {
    EXPECT_EQ(set_.UdpSendReceive(port, kDefaultTimeout, AsBytes("echo"), &reply_), Result::Success);
    EXPECT_EQ(AsChars(reply_), "echo");
  }
  EXPECT_TRUE(sources[0] == sources[1] && sources[2] == sources[3] && sources[4] != sources[5]);
  EXPECT_EQ(sim::OpenSockets(), sockets);
}

// ---- Datagrams ----

TEST_F(ChannelsTest, ACancelEndsALongWaitAtOnceButSparesAPromptReply) {
  printer_.PowerOff();
  platform::Thread canceller;
  ASSERT_TRUE(canceller.Start("canceller", [&] {
    platform::Delay(230);
    set_.Cancel();
  }));
  EXPECT_EQ(AskOwner(5000), Result::Cancelled);
  EXPECT_EQ(Lap(), 230u);
  // The cancel stays in force for later requests, on the other channel too. Each still waits 100
  // ms for a prompt reply before it ends as Cancelled.
  EXPECT_EQ(set_.SnmpSendReceive(5000, kSysDescr, nullptr), Result::Cancelled);
  EXPECT_EQ(Lap(), 100u);
  EXPECT_EQ(AskOwner(0), Result::Timeout);  // no time left is a time-out
  EXPECT_EQ(Lap(), 0u);

  printer_.PowerOn();
  // Just inside those 100 ms, so the reply is taken although the set is still cancelled.
  OnReply([](Datagram& reply) { reply.delay = 99; });
  EXPECT_EQ(AskOwner(), Result::Success);

  // Opening the set again lifts the cancel: a reply after 499 ms now counts, far beyond the 100 ms
  // and just within the default time-out.
  set_.Close();
  ASSERT_EQ(set_.Open(&param_, kId), Result::Success);
  OnReply([](Datagram& reply) { reply.delay = 499; });
  EXPECT_EQ(AskOwner(), Result::Success);
}

TEST_F(ChannelsTest, OnlyThePrinterIsHeard) {
  // The forged copy arrives at once with 77 as its last byte, and the real reply 300 ms later. The
  // first wait must pass over the forgery; the second, of 250 ms, must run its full length and not
  // end early because of it.
  OnReply([](Datagram& reply) {
    Datagram forged = reply;
    forged.from.address = fakes::kOtherHostAddress;
    forged.bytes.back() = 77;
    sim::Deliver(forged);
    reply.delay = 300;
  });
  EXPECT_EQ(AskOwner(), Result::Success);
  EXPECT_EQ(ToBytes(reply_), (Bytes{0, 0, 0, 0}));
  EXPECT_EQ(Lap(), 300u);
  EXPECT_EQ(AskOwner(250), Result::Timeout);
  EXPECT_EQ(Lap(), 250u);
}

TEST_F(ChannelsTest, ASocketErrorIsToldOnceAndGetsAFreshSocketEachTime) {
  const uint32_t opened = network_.calls[SocketCall::Open];
  network_.faults[SocketCall::SendTo] = {.times = 2};
  EXPECT_EQ(AskOwner(), Result::NotAvailable);
  EXPECT_EQ(AskOwner(), Result::NotAvailable);
  EXPECT_EQ(AskOwner(), Result::Success);
  // Each failure replaced the socket, yet the log got one line for the two equal errors.
  EXPECT_EQ(network_.calls[SocketCall::Open], opened + 2);
  EXPECT_THAT(Lines(), ElementsAre(StartsWith("API,7,,send,ffffffff,2742,CEthernetUDP::SendPacket,")));

  // A success forgets a send error, but never a receive error.
  for (const SocketCall call : {SocketCall::SendTo, SocketCall::ReceiveFrom, SocketCall::ReceiveFrom}) {
    network_.faults[call] = {.error = call == SocketCall::SendTo ? socket_error::kNetworkDown : 10054};
    EXPECT_EQ(AskOwner(), Result::NotAvailable);
    EXPECT_EQ(AskOwner(), Result::Success);
  }
  // The first 10050 stands for the two failures at the top, and the second is told again because a
  // success lay between. The 10054 came twice, also with a success between, and is told once.
  EXPECT_THAT(Notices(), ElementsAre(10050, 10050, 10054));
  EXPECT_THAT(Lines("API,7,,recv"), SizeIs(1));

  printer_.PowerOff();
  // An empty fault fails a single call. A failed wait gives Failure, where a failed send or
  // receive gives NotAvailable.
  network_.faults[SocketCall::Wait] = {};
  EXPECT_EQ(AskOwner(), Result::Failure);
  EXPECT_THAT(Lines(), ElementsAre(StartsWith("API,7,,select,ffffffff,2742,CEthernetUDP::ReceivePacket,")));
}

// ---- TAWL ----

TEST_F(ChannelsTest, ATawlRequestOnTheWire) {
  std::vector<Datagram> seen;
  // No copy is delivered, yet the request succeeds without spending any time: with no place for a
  // reply, sending is all there is to it.
  network_.onDatagram = [&](Datagram& datagram) { seen.push_back(datagram), datagram.copies = 0; };
  EXPECT_EQ(set_.TawlSendReceive(kDefaultTimeout, 0x01020304, kTawlControl, Bytes(600, 9), nullptr), Result::Success);
  EXPECT_EQ(Lap(), 0u);
  // Six letters, the last for the command, then the number with its high byte first, two zero
  // bytes and the data size. The packet stops at 512 bytes, so 512 - 14 = 498 of the 600 data
  // bytes go out, and 498 is 0x01F2.
  Bytes expected{'V', 'O', 'R', 'A', 'N', 'C', 1, 2, 3, 4, 0, 0, 0x01, 0xF2};
  expected.resize(512, 9);
  ASSERT_THAT(seen, SizeIs(1));
  EXPECT_EQ(seen[0].bytes, expected);
  EXPECT_EQ(seen[0].to, (Endpoint{fakes::kPrinterAddress, 3289}));
}

TEST_F(ChannelsTest, TawlResultsHaveALimitForEachKindOfCommand) {
  const struct {
    uint8_t command;
    uint16_t code;
    Result result;
  } cases[] = {{'C', 0x0FFF, Result::Success},
               {'C', 0x1000, Result::Refused},
               {'Q', 0xEFFF, Result::Success},
               {'Q', 0xF000, Result::Refused}};
  for (const auto& test : cases) {
    printer_.Change([&](auto& settings) { settings.tawlReplies[5] = {test.code, {42}}; });
    CSharedBuffer data;
    EXPECT_EQ(set_.TawlSendReceive(kDefaultTimeout, 5, test.command, {}, &data), test.result);
    // The reply's data is handed over even when its code makes the result Refused.
    EXPECT_EQ(ToBytes(data), Bytes{42});
  }
  EXPECT_THAT(Lines(), ElementsAre("Info,7,,CEthernetTawl::SendReceive,Result Error:5 1000",
                                   "Info,7,,CEthernetTawl::SendReceive,Result Error:5 f000"));
}

TEST_F(ChannelsTest, TawlSkipsWhatIsNotItsReply) {
  // Each entry spoils a copy of the 18-byte reply, 14 of header and 4 of data. With 5 in the size
  // byte the packet would have to be 14 + 5 = 19 bytes long, the hexadecimal 13 in its line. The
  // last two are well formed but answer another number, or carry the request's letter Q (51) where
  // a reply has q (71).
  const std::pair<void (*)(Bytes&), const char*> cases[] = {
      {[](Bytes& b) { b.clear(); }, "TawlExtract,Bad Format:size 3000017 0"},
      {[](Bytes& b) { b.resize(13); }, "TawlExtract,Bad Format:size 3000017 d"},
      {[](Bytes& b) { b.resize(513); }, "TawlExtract,Bad Format:size 3000017 201"},
      {[](Bytes& b) { b[4] = 'M'; }, "TawlExtract,Bad Format:header 3000017"},
      {[](Bytes& b) { b[13] = 5; }, "TawlExtract,Bad Format:data Size 3000017 13"},
      {[](Bytes& b) { b[9] = 0x18; }, "SendReceive,Bad Format:3000017 3000018 71"},
      {[](Bytes& b) { b[5] = 'Q'; }, "SendReceive,Bad Format:3000017 3000017 51"},
  };
  for (const auto& test : cases) {
    OnReply([&](Datagram& reply) {
      // The copy is spoiled and delivered before the real reply, so the wait has to log it, skip
      // it and carry on.
      Datagram spoiled = reply;
      test.first(spoiled.bytes);
      sim::Deliver(spoiled);
      reply.bytes.resize(512, 1);  // padding is ignored
    });
    EXPECT_EQ(AskOwner(), Result::Success);
    EXPECT_EQ(ToBytes(reply_), (Bytes{0, 0, 0, 0}));
    EXPECT_THAT(Lines(), ElementsAre(std::string("Error,7,,CEthernetTawl::") + test.second));
  }
}

TEST_F(ChannelsTest, ARunOfTimeOutsIsOneLineAndALateTawlReplyCounts) {
  struct Protocol {
    std::function<Result()> ask;
    const char* line;
    Result late;  // of the question that the first one's late reply reaches
  };
  // A TAWL reply only says what it answers, and the question is asked again; an SNMP reply names its request.
  const Protocol protocols[] = {
      {[&] { return AskOwner(); }, "Error,7,,CEthernetTawl::SendReceive,Timeout", Result::Success},
      {[&] { return set_.SnmpSendReceive(kDefaultTimeout, kSysDescr, nullptr); },
       "Error,7,,CEthernetSNMP::SendReceive,Timeout", Result::Timeout}};
  for (const auto& [ask, line, late] : protocols) {
    OnReply(
        [first = true](Datagram& reply) mutable { reply.delay = 1700, reply.copies = std::exchange(first, false); });
    Lap();
    // The first reply takes 1700 ms and the later ones are dropped. Three waits of 500 ms end at
    // 1500, so that reply lands 200 ms into the fourth.
    for (int attempt = 0; attempt < 3; ++attempt) EXPECT_EQ(ask(), Result::Timeout);
    EXPECT_EQ(Lap(), 1500u);
    EXPECT_EQ(ask(), late);
    EXPECT_EQ(ask(), Result::Timeout);
    // For TAWL the success in the middle ends the run, and the time-out after it gets a second
    // line. For SNMP all five time-outs are one run and one line.
    EXPECT_EQ(Lines(), std::vector<std::string>(late == Result::Success ? 2 : 1, line));
  }
}

TEST_F(ChannelsTest, ABadNetworkCostsNoMoreThanTheTimeOut) {
  network_.lossPercent = network_.duplicatePercent = network_.corruptPercent = 25;
  network_.maxDelay = 350;
  std::map<Result, int> outcomes;
  for (int round = 0; round < 400; ++round) {
    // Odd rounds ask by TAWL and even ones by SNMP. However many spoiled or doubled packets
    // arrive, they must not extend a wait beyond its 500 ms.
    ++outcomes[round % 2 ? AskOwner() : set_.SnmpSendReceive(kDefaultTimeout, kSysDescr, &reply_)];
    ASSERT_LE(Lap(), 500u);
  }
  // The map is sorted by result, so this checks that all three outcomes occurred and no other did.
  EXPECT_THAT(outcomes,
              ElementsAre(testing::Key(Result::Success), testing::Key(Result::Refused), testing::Key(Result::Timeout)));
}

// ---- SNMP ----

TEST_F(ChannelsTest, SnmpFindsTheFirstObjectUnderAnIdentifier) {
  CSharedBuffer found;
  // The last argument receives the identifier of the object that was found, in its encoded form.
  EXPECT_EQ(set_.SnmpSendReceive(kDefaultTimeout, kSysDescr, &reply_, &found), Result::Success);
  EXPECT_EQ(AsChars(reply_), "Receipt printer");
  EXPECT_EQ(found, SnmpEncodeOid(u"1.3.6.1.2.1.1.1.0"));

  // The next object lies elsewhere, and then there is none, which is an error status.
  EXPECT_EQ(set_.SnmpSendReceive(kDefaultTimeout, u"1.3.6.1.2.1.2", &reply_), Result::Refused);
  EXPECT_EQ(set_.SnmpSendReceive(kDefaultTimeout, u"1.3.9", &reply_), Result::Refused);
  // One line for two refusals: an object outside the identifier is refused without a word, and the
  // printer's error status is logged.
  EXPECT_THAT(Lines(), ElementsAre("Error,7,,CEthernetSNMP::SendReceive,ErrorIndex : 1.3.9"));
  EXPECT_EQ(set_.SnmpSendReceive(kDefaultTimeout, {}, &reply_), Result::Failure);
}

TEST_F(ChannelsTest, SnmpTakesOnlyTheReplyToItsOwnRequest) {
  // The stale reply lies under the second identifier, or outside it.
  const struct {
    const char16_t* first;
    const char16_t* second;
    Bytes value;
  } cases[] = {{u"1.3.6.1.2.1.6", u"1.3.6.1.2.1", ToBytes(AsBytes("Receipt printer"))},
               {kSysDescr, u"1.3.6.1.2.1.6", Bytes{0x23, 0x8C}}};
  for (const auto& test : cases) {
    // The first reply is so late that it lands inside the second request's wait, before that one's own reply.
    OnReply([first = true](Datagram& reply) mutable { reply.delay = std::exchange(first, false) ? 600 : 300; });
    // Gives up at 500 ms. The reply then arrives at 600, which is 100 ms into the second wait,
    // while that request's own reply takes 300.
    EXPECT_EQ(set_.SnmpSendReceive(kDefaultTimeout, test.first, &reply_), Result::Timeout);
    Lap();
    EXPECT_EQ(set_.SnmpSendReceive(kDefaultTimeout, test.second, &reply_), Result::Success);
    // In the first case the stale value is 23 8C, from an object that also lies under 1.3.6.1.2.1.
    // Checking the identifier would let it through; the request that the reply names does not.
    EXPECT_EQ(ToBytes(reply_), test.value);
    EXPECT_EQ(Lap(), 300u);
  }
}

// Two requests time out, and both their replies land inside the third one's wait, before its own.
TEST_F(ChannelsTest, SnmpPassesOverEveryStaleReply) {
  // The requests leave at 0, 500 and 1000 ms, so their replies arrive at 1100, 1200 and 1300, all
  // inside the third wait and the right one last.
  OnReply([delays = std::vector<uint32_t>{1100, 700, 300}, next = size_t{0}](Datagram& reply) mutable {
    reply.delay = delays.at(next++);
  });
  for (int request = 0; request < 2; ++request) {
    EXPECT_EQ(set_.SnmpSendReceive(kDefaultTimeout, u"1.3.6.1.2.1.6", &reply_), Result::Timeout);
  }
  Lap();
  EXPECT_EQ(set_.SnmpSendReceive(kDefaultTimeout, u"1.3.6.1.2.1", &reply_), Result::Success);
  EXPECT_EQ(AsChars(reply_), "Receipt printer");
  EXPECT_EQ(Lap(), 300u);
}

// A reply whose header cannot be read may be the answer to this request, and is refused as it comes.
TEST_F(ChannelsTest, SnmpRefusesAnUnreadableReplyAtOnce) {
  // The first reply is too short to hold a header; the second does not begin with 0x30, the tag of
  // the sequence that wraps an SNMP message.
  const std::function<void(Bytes&)> spoil[] = {[](Bytes& bytes) { bytes.resize(1); },
                                               [](Bytes& bytes) { bytes.at(0) = 0x31; }};
  for (const auto& change : spoil) {
    OnReply([&](Datagram& reply) {
      change(reply.bytes);
      reply.delay = 100;
    });
    Lap();
    EXPECT_EQ(set_.SnmpSendReceive(kDefaultTimeout, kSysDescr, &reply_), Result::Refused);
    EXPECT_EQ(Lap(), 100u);
  }
}

TEST_F(ChannelsTest, SnmpSpeaksWithTheConfiguredCommunity) {
  printer_.Change([](auto& settings) { settings.community = "backroom"; });
  // A printer does not answer a community it does not know, so a wrong setting looks like a
  // printer that is off.
  EXPECT_EQ(set_.SnmpSendReceive(kDefaultTimeout, kSysDescr, nullptr), Result::Timeout);
  // The community comes in with the address at Open, hence the close and the new Open after the
  // change.
  set_.Close();
  param_.addressInfo->snmpCommunity = u"backroom";
  ASSERT_EQ(set_.Open(&param_, kId), Result::Success);
  EXPECT_EQ(set_.SnmpSendReceive(kDefaultTimeout, kSysDescr, nullptr), Result::Success);
}

// ---- The stream ----

TEST_F(ChannelsTest, TheStreamCarriesBlocksBothWays) {
  const Bytes job(10'000, 'j');
  // Without a stream Send still returns Success and reports 0 bytes taken, so a caller must look
  // at the count as well as the result.
  EXPECT_EQ(set_.Send(0, job, &sent_), Result::Success);
  EXPECT_EQ(sent_, 0u);
  EXPECT_EQ(set_.StartReceive(), Result::Failure);
  EXPECT_EQ(set_.StopReceive(), Result::Failure);

  network_.options.clear();
  ConnectAndReceive();
  EXPECT_THAT(network_.options,
              ElementsAre(std::pair{socket_option::kSendBuffer, 4096}, std::pair{socket_option::kReceiveBuffer, 0},
                          std::pair{socket_option::kNoDelay, 1}, std::pair{socket_option::kKeepAlive, 0}));
  // One call takes at most a block of 4096 bytes, here out of 10,000. Sending the rest is up to
  // the caller.
  EXPECT_EQ(set_.Send(0, job, &sent_), Result::Success);
  EXPECT_EQ(sent_, 4096u);
  EXPECT_EQ(printer_.Received(), Bytes(4096, 'j'));

  const std::string answer = std::string(4096, 'a') + "b";
  ASSERT_TRUE(printer_.SendBack(AsBytes(answer)));
  sim::Settle();
  // Disconnect ends the receive thread without a delay but keeps what it has queued, so the whole
  // answer can still be read afterwards.
  EXPECT_EQ(set_.Disconnect(), Result::Success);
  EXPECT_EQ(Lap(), 0u);
  EXPECT_EQ(printer_.Holder(), std::nullopt);
  EXPECT_EQ(Drain(), answer);
  // In hexadecimal, 1000 of 2710 bytes were written, 4096 of 10,000. The 4097 bytes of the answer
  // were read as blocks of 1000 and 1.
  EXPECT_THAT(Lines(), ElementsAre("Thread,7,,CEthernetTCP::ReceiveThread,Start", "Write,7,,1000,2710", "Read,7,,1000",
                                   "Read,7,,1", "Thread,7,,CEthernetTCP::ReceiveThread,End"));
}

TEST_F(ChannelsTest, ReceivingPausesAtOnceAndLosesNothing) {
  ConnectAndReceive();
  EXPECT_EQ(set_.StopReceive(), Result::Success);
  EXPECT_EQ(Lap(), 0u);
  // Sent while nobody receives, these bytes wait in the stream until StartReceive.
  printer_.SendBack(AsBytes("later"));
  EXPECT_EQ(Drain(), "");
  EXPECT_EQ(set_.StartReceive(), Result::Success);
  EXPECT_EQ(Drain(), "later");

  // Unlike Disconnect, this leaves the printer held by this host although the set no longer counts
  // as connected.
  set_.StopConnection();
  EXPECT_FALSE(set_.IsConnected());
  EXPECT_EQ(printer_.Holder(), sim::kHostAddress);  // until the next Connect
  ConnectAndReceive();
  EXPECT_EQ(printer_.Connections(), 2u);
}

TEST_F(ChannelsTest, APrinterThatKeepsTalkingIsHeldBackAndLosesNothing) {
  const auto talk = [](size_t from, size_t count) {
    std::string text(count, 0);
    // The pattern repeats every 251 bytes, which does not divide the block size, so a lost,
    // doubled or swapped block shows as a mismatch.
    for (size_t at = 0; at < count; ++at) text[at] = static_cast<char>((from + at) % 251);
    return text;
  };
  ConnectAndReceive();
  // Nobody takes what arrives, so the printer has to stop once the queue is full and the stream has backed up.
  size_t accepted = 0;
  // The limit of twice the queue ends the loop should the printer never be held back; the upper
  // bound below would then fail.
  while (accepted < 2 * CEthernetTCP::kMaxQueuedBytes &&
         printer_.SendBack(AsBytes(talk(accepted, CEthernetTCP::kBlockSize)))) {
    accepted += CEthernetTCP::kBlockSize;
  }
  EXPECT_GE(accepted, CEthernetTCP::kMaxQueuedBytes);
  // Beyond the full queue there is room for one block in the receiver's hands and for what the
  // stream's window holds.
  EXPECT_LE(accepted, CEthernetTCP::kMaxQueuedBytes + CEthernetTCP::kBlockSize + network_.streamWindow);
  Lap();
  // The receiver is stuck behind the full queue here, and the stop must still wake it at once.
  EXPECT_EQ(set_.StopReceive(), Result::Success);
  EXPECT_EQ(Lap(), 0u);

  ASSERT_EQ(set_.StartReceive(), Result::Success);
  std::string heard = Drain();
  // The first pass empties the queue, which lets the receiver fetch what had backed up in the
  // stream; the second collects that.
  heard += Drain();
  // The block on which SendBack gave up is not counted in accepted, so more may arrive. The
  // comparison therefore uses the length actually heard.
  EXPECT_GE(heard.size(), accepted);
  EXPECT_EQ(std::ranges::mismatch(heard, talk(0, heard.size())).in1, heard.end());
  EXPECT_TRUE(printer_.SendBack(AsBytes("more")));
  EXPECT_EQ(Drain(), "more");
}

TEST_F(ChannelsTest, AFailedConnectLeavesNoSocket) {
  printer_.PowerOff();
  const size_t sockets = sim::OpenSockets();
  EXPECT_EQ(set_.Connect(), Result::NotAvailable);
  // The third option, no-delay, fails. The printer is still off, so getting this error instead of
  // a refusal shows that the options are set before the connection is made.
  network_.faults[SocketCall::SetOption] = {.after = 2};
  EXPECT_EQ(set_.Connect(), Result::Failure);
  EXPECT_THAT(Lines(), ElementsAre(StartsWith("API,7,,connect,ffffffff,274d,CEthernetTCP::Connect,"),
                                   MatchesRegex("API,7,,setsockopt,ffffffff,2742,CEthernetTCP::Connect,.*,6,1")));
  EXPECT_THAT(Notices(), ElementsAre(socket_error::kConnectionRefused, socket_error::kNetworkDown));
  EXPECT_EQ(sim::OpenSockets(), sockets);
}

TEST_F(ChannelsTest, ConnectDiscardsTenBlocksOfStaleInput) {
  // The printer sends this as soon as it is connected. Connect throws away ten blocks of 4096
  // bytes, and what lies beyond them is delivered as normal input.
  network_.greeting = Bytes(10 * 4096, 's');
  Append(network_.greeting, AsBytes("rest"));
  ConnectAndReceive();
  EXPECT_EQ(Drain(), "rest");
}

TEST_F(ChannelsTest, AFullStreamTimesOutAndAResetOneFails) {
  network_.streamWindow = 100;
  printer_.Change([](auto& settings) { settings.reading = false; });
  ASSERT_EQ(set_.Connect(), Result::Success);
  const Bytes job(300, 'j');
  // The printer reads nothing and the window holds 100 bytes, so the first Send succeeds in part.
  // The next can place none and waits out its 1000 ms.
  EXPECT_EQ(set_.Send(1000, job, &sent_), Result::Success);
  EXPECT_EQ(sent_, 100u);
  EXPECT_EQ(set_.Send(1000, job, &sent_), Result::Timeout);
  EXPECT_EQ(Lap(), 1000u);

  // A send that would block is no error: the result is Success with nothing sent, and no notice is
  // given.
  network_.faults[SocketCall::Send] = {.error = socket_error::kWouldBlock, .times = 2};
  for (int attempt = 0; attempt < 2; ++attempt) EXPECT_EQ(set_.Send(1000, job, &sent_), Result::Success);
  // 64 of 12c is 100 of 300 bytes. The two writes of 0 bytes share one line.
  EXPECT_THAT(Lines(), ElementsAre("Write,7,,64,12c", "Write,7,,0,12c"));

  network_.faults[SocketCall::Wait] = {};
  EXPECT_EQ(set_.Send(1000, job, &sent_), Result::Failure);
  sim::ResetStreams();
  // The reset fails both attempts, but is told and logged once.
  for (int attempt = 0; attempt < 2; ++attempt) EXPECT_EQ(set_.Send(1000, job, &sent_), Result::NotAvailable);
  EXPECT_THAT(Notices(), ElementsAre(socket_error::kNetworkDown, socket_error::kConnectionReset));
  EXPECT_THAT(Lines(), ElementsAre(StartsWith("API,7,,select,"), StartsWith("API,7,,send,")));
}

TEST_F(ChannelsTest, OnlyABrokenStreamIsReported) {
  ConnectAndReceive();
  printer_.SendBack(AsBytes("bye"));
  printer_.CloseStream();
  EXPECT_EQ(Drain(), "bye");
  EXPECT_FALSE(set_.IsConnected());
  // The printer closed the stream in good order after its data, which ends the connection without
  // an error to report.
  EXPECT_THAT(Notices(), IsEmpty());

  ConnectAndReceive();
  printer_.ResetStream();
  sim::Settle();
  EXPECT_FALSE(set_.IsConnected());
  EXPECT_THAT(Notices(), ElementsAre(socket_error::kConnectionReset));
  EXPECT_THAT(Lines("API"), ElementsAre(StartsWith("API,7,,recv,ffffffff,2746,CEthernetTCP::ReceiveThread,")));
}

TEST_F(ChannelsTest, AWaitThatKeepsFailingDoesNotSpin) {
  network_.faults[SocketCall::Wait] = {.times = 1000};
  ConnectAndReceive();
  platform::Delay(950);
  // Calls at 0, 100 and so on up to 900 ms make ten, so a failed wait is followed by a pause of
  // 100 ms.
  EXPECT_EQ(network_.calls[SocketCall::Wait], 10u);
  EXPECT_THAT(Notices(), SizeIs(1));
  EXPECT_EQ(set_.StopReceive(), Result::Success);
  // Still 950 ms, so the stop did not sit out the rest of the current pause.
  EXPECT_EQ(Lap(), 950u);
}

TEST_F(ChannelsTest, AReceiverThatCannotStartIsAFailure) {
  ASSERT_EQ(set_.Connect(), Result::Success);
  sim::Settle();
  sim::State<sim::Machine>().refuseThreads = true;
  EXPECT_EQ(set_.StartReceive(), Result::Failure);
  // Another error than the first one, so it gets its own line: b and c in the log are 11 and 12.
  sim::State<sim::Machine>().threadStartError = 12;
  EXPECT_EQ(set_.StartReceive(), Result::Failure);
  EXPECT_THAT(Lines(), ElementsAre("API,7,,beginthreadex,ffffffff,b,CEthernetTCP::StartReceive",
                                   "API,7,,beginthreadex,ffffffff,c,CEthernetTCP::StartReceive"));
}

// For the sanitizers: the socket is never replaced under the receive thread, however the stream ends.
TEST_F(ChannelsTest, TheStreamMayBeWorkedFromSeveralThreads) {
  // StartReceive is listed twice and so is drawn twice as often as any other move. The results are
  // ignored, because whether a move can succeed depends on what the other threads have just done.
  const std::function<void()> moves[] = {[&] { set_.Connect(); },
                                         [&] { set_.StartReceive(); },
                                         [&] { set_.StartReceive(); },
                                         [&] { set_.StopReceive(); },
                                         [&] { set_.Disconnect(); },
                                         [&] { set_.StopConnection(); },
                                         [&] { printer_.SendBack(AsBytes("x")); },
                                         [&] { printer_.ResetStream(); }};
  std::array<platform::Thread, 3> threads;
  for (platform::Thread& thread : threads) {
    ASSERT_TRUE(thread.Start("mover", [&] {
      for (int move = 0; move < 200; ++move) moves[sim::Random(std::size(moves))]();
    }));
  }
  for (platform::Thread& thread : threads) thread.Join();

  // Clears the stream and any "x" left in the queue, so that the last check sees nothing but its
  // own data on a new connection.
  set_.Disconnect();
  Drain();
  ConnectAndReceive();
  printer_.SendBack(AsBytes("sound"));
  EXPECT_EQ(Drain(), "sound");
}

}  // namespace
}  // namespace ulvermon::netio
