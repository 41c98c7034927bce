/*
 * Runs CResponseParser on its own thread and checks how it cuts a stream of bytes into responses.
 * A test writes to the ring or lets time pass, and both helpers settle the simulation before they
 * return, so the results can be compared right away. The fixture is also the parser's sink: events
 * go to the log and answer bytes to a buffer, and a test takes both.
 */
#include "prtmgr/events/response_parser.h"

#include <gmock/gmock.h>

#include "base/text.h"
#include "platform/clock.h"
#include "platform/thread.h"
#include "prtmgr/event_ids.h"
#include "prtmgr/event_log.h"
#include "sim/sim.h"

namespace ulvermon {
namespace {

using namespace std::string_view_literals;
using testing::ElementsAre;
using testing::IsEmpty;

class ResponseParser : public testing::Test, private CResponseParser::Sink {
 protected:
  ResponseParser() {
    EXPECT_TRUE(thread_.Start("parser", [this] { parser_.ResponseDataParse(); }));
  }
  // Closing the ring comes before any member is destroyed, while the parser thread may still be
  // waiting for bytes.
  ~ResponseParser() override { ring_.Close(); }

  void Arrive(std::string_view bytes) {
    ring_.Write(AsBytes(bytes));
    sim::Settle();
  }

  void Pass(uint32_t ms) {
    platform::Delay(ms);
    sim::Settle();
  }

  // Empties the buffer as well, so each check sees only the bytes sent since the last one.
  Bytes TakeSent() {
    platform::Locked locked(lock_);
    return std::exchange(sent_, {});
  }

  CResponseRing ring_;
  EventLog log_;

 private:
  void PostEvent(uint32_t eventId, CEventData data) override { log_.Add(eventId, data); }
  void SendByte(uint8_t byte) override {
    platform::Locked locked(lock_);
    sent_.push_back(byte);
  }

  // Guards sent_, which the parser thread fills while the test's thread takes from it.
  platform::Lock lock_;
  Bytes sent_;
  CResponseParser parser_{ring_, *this};
  // Declared last, so it is destroyed before the parser, the lock and the buffer that its function
  // uses.
  platform::Thread thread_;
};

TEST_F(ResponseParser, DecodesEachFormHoweverTheBytesAreCut) {
  // Some literals are split because a hex escape takes in every hex digit that follows: "\x3B"
  // directly before a 1 would be read as one longer escape. In the rows with block transfers, each
  // block gets its own 0x81, so two blocks expect two.
  const struct {
    std::string_view received;
    uint32_t id;
    std::optional<Bytes> decoded;  // nothing: posted as received
    uint32_t type = event_id::kRequestedResponse;
    Bytes sent = {};
  } cases[] = {
      {"\x14\0\0\0"sv, 0x50001, Bytes{4, 0, 0, 0}, event_id::kUnsolicitedResponse},
      {"\x37\x45\0"sv, 0x50008, Bytes{0, 1, 0}, event_id::kUnsolicitedResponse},
      {"\x37\x45x\0"sv, 0x50005, Bytes{'x'}, event_id::kUnsolicitedResponse},
      {"\x37\x44x\0"sv, 0x50034, Bytes{'x'}},
      {"\x3B\x31\0"sv, 0x50015, Bytes{}, event_id::kUnsolicitedResponse},
      {"\x1E"sv, 0x50007, Bytes{0x0C}},
      {"\x80"sv, 0x50011, Bytes{0x80}},
      {"_AB\xE9\0"sv, 0x50013, BytesFromText(u"AB\xFFE9")},
      {"\x37\x2B -123x\0"sv, 0x50025, Numbers({-123})},
      {"\x37\x3B"
       "1\x1F"
       "22\0"sv,
       0x50041, Numbers({1, 22})},
      {"\x37\x3B"
       "1\x1F"
       "2x3\0"sv,
       0x50041, Numbers({1})},
      {"\x37\x4Dx\x1Fy\0"sv, 0x50018, BytesFromText(u"x\0y\0"sv)},
      {"\x37\x42"
       "2007120\0"sv,
       0x50026, Numbers({7, 120})},
      {"\x37\x42"
       "207\0"sv,
       0x50026, Bytes{'2', '0', '7', 0}},
      {"\x37\x72\x40hi\0"sv, 0x50053, std::nullopt, event_id::kRequestedResponse, {0x06}},
      {"\x53\x20\x40\2\0\0\0"sv, 0x5004A, std::nullopt, event_id::kRequestedResponse, {0x06}},
      {"\x53\xE0\0\0\1\0\0\0x"sv, 0x5004B, std::nullopt, event_id::kRequestedResponse, {0x06}},
      {"\x53\xFF\x41\1\0x\x40\2\0yz"sv, 0x50095, std::nullopt, event_id::kRequestedResponse, {0x81, 0x81}},
      {"\x31\x81hi\0"sv, 0x50095, std::nullopt, event_id::kRequestedResponse, {0x81}},
      {"\x7Bz\0"sv, 0x500B0, std::nullopt},
  };
  for (const auto& c : cases) {
    const Bytes received = ToBytes(AsBytes(c.received));
    std::vector<Posted> expected{{c.id, c.decoded.value_or(received)}, {c.type, received}};
    // A decoded response makes three events: the raw bytes under the marked id, the decoded data,
    // then the raw bytes under the type. One that is posted as received makes only the last two.
    if (c.decoded) expected.insert(expected.begin(), {c.id | event_id::kUndecoded, received});

    for (const size_t step : {received.size(), size_t{1}}) {
      SCOPED_TRACE(testing::PrintToString(received) + " in steps of " + std::to_string(step));
      for (size_t at = 0; at < received.size(); at += step) {
        Arrive(c.received.substr(at, step));
        // Cut into single bytes, a response has gaps of 10 ms, well below the 100 ms and one
        // second after which the parser gives up.
        Pass(10);
      }
      EXPECT_EQ(log_.Take(), expected);
      EXPECT_EQ(TakeSent(), c.sent);
    }
  }
}

TEST_F(ResponseParser, ReportsAStrayByteAfterItsGraceAndGoesOn) {
  Arrive("\x30");
  Pass(5000);
  EXPECT_THAT(log_.Take(), IsEmpty()) << "a lone byte may still begin a status";
  Arrive("\x7D");
  // The next byte settles it at once. Only the first event is compared, since 0x7D is a response
  // of its own.
  EXPECT_EQ(log_.Take().at(0), (Posted{event_id::kUnknownByte, {0x30}}));

  Arrive("\x90\x7D");
  Pass(99);
  EXPECT_THAT(log_.Take(), IsEmpty());
  // The grace is exactly 100 ms, and the valid 0x7D behind the stray byte is held back until it
  // ends, which keeps the events in order.
  Pass(1);
  EXPECT_THAT(log_.Take(), ElementsAre(Posted{event_id::kUnknownByte, {0x90}}, Posted{0x500A7, {0x7D}},
                                       Posted{event_id::kRequestedResponse, {0x7D}}));
}

TEST_F(ResponseParser, GivesUpOnAResponseAfterASecondOfSilence) {
  // The second and third lengths wrap a 32-bit sum to 7 and to 0.
  for (const auto cut : {"_AB"sv, "\x53\xE0\0\0\xFF\xFF\xFF\xFFxy"sv, "\x53\xE0\0\0\xF8\xFF\xFF\xFF"sv, "\x53\x20"sv}) {
    Arrive(cut.substr(0, cut.size() - 1));
    Pass(900);
    // The last byte restarts the count: the response is given up 1000 ms after it, not after the
    // first bytes.
    Arrive(cut.substr(cut.size() - 1));
    Pass(999);
    // With the length 0xFFFFFFFF and a header of 8 bytes, a total wrapped to 7 would already be
    // covered by the 10 bytes here, and the response would be posted at once as complete.
    EXPECT_THAT(log_.Take(), IsEmpty());
    Pass(1);
    EXPECT_THAT(log_.Take(), ElementsAre(Posted{event_id::kBrokenResponse, ToBytes(AsBytes(cut))}));
  }
}

TEST_F(ResponseParser, PostsABrokenBlockTransferAsFarAsItCame) {
  Arrive("\x53\xFF\x41\1\0x"sv);
  Pass(1000);
  // Unlike other unfinished responses, this one keeps its own id, and the one block that arrived
  // whole has been answered.
  EXPECT_EQ(log_.Take().at(0), (Posted{0x50095, {0x53, 0xFF, 0x41, 1, 0, 'x'}}));
  EXPECT_THAT(TakeSent(), ElementsAre(0x81));
}

TEST_F(ResponseParser, DoesNotJoinBytesFromBothSidesOfAFlush) {
  Arrive("_AB");
  ring_.Flush();
  Arrive("\x3B\x31\0"sv);
  const auto posted = log_.Take();
  // Three events are the decoded notice alone; a report on the flushed "_AB" would add another.
  // Joined bytes would form one text response, which also makes three, so the id has to be checked
  // too.
  ASSERT_EQ(posted.size(), 3u);
  EXPECT_EQ(posted[1].id, event_id::kPowerOnNotice);
}

}  // namespace
}  // namespace ulvermon
