/*
 * Feeds reply pieces to CReplyAssembler and checks the joined replies that it posts. The fixture
 * hands each piece over as an event, and the assembler's callback records what comes out in a log
 * that the tests take and compare in order. The assembler keeps an unfinished reply between calls,
 * so the sequence of pieces and device states is part of what each test checks.
 */
#include "prtmgr/events/reply_assembler.h"

#include <gmock/gmock.h>

#include <string>
#include <utility>
#include <vector>

#include "base/control_codes.h"
#include "fakes/log_reader.h"
#include "prtmgr/event_log.h"

namespace ulvermon {
namespace {

using namespace std::string_view_literals;
using testing::ElementsAre;
using testing::IsEmpty;

// In a piece's third byte: '@' last, 'A' more follow, 'B' a record that is last, 'C' a record with more to follow.
class ReplyAssembler : public testing::Test {
 protected:
  // The view carries its own length, so NULs inside and at the end of a piece reach the assembler.
  void Piece(uint32_t id, std::string_view bytes) { assembler_.OnEvent(id, ToBytes(AsBytes(bytes))); }

  // Declared before the assembler, whose callback writes to it, so it is built first and destroyed
  // after it.
  EventLog log_;
  CReplyAssembler assembler_{[this](uint32_t id, CEventData data) { log_.Add(id, data); }};
};

TEST_F(ReplyAssembler, JoinsChainedPieces) {
  Piece(0x50053, "7rAab\0"sv);
  Piece(0x50053, "7r@cd\0"sv);
  Piece(0x50044, "7uA1\0"sv);  // a number may straddle two pieces
  Piece(0x50044, "7u@2,-3,4294967297,\0"sv);
  // The digits 1 and 2 join to 12, and 4294967297, which is 2^32 + 1, wraps to 1. The comma at the
  // end adds no further number.
  EXPECT_THAT(log_.Take(), ElementsAre(Posted{0x20053, {'a', 'b', 'c', 'd'}}, Posted{0x20044, Numbers({12, -3, 1})}));
}

TEST_F(ReplyAssembler, AnErrorOrAWholeReplyDropsTheUnfinishedOne) {
  Piece(0x50053, "7rAa\0"sv);
  assembler_.OnEvent(PHE_ID_DEVICE_STATE, ImageOf(device_state::kNotReady));
  Piece(0x50053, "7rAb\0"sv);
  // Ready is no error, so the 'b' held so far survives and goes out with 'c'.
  assembler_.OnEvent(PHE_ID_DEVICE_STATE, ImageOf(device_state::kReady));
  Piece(0x50053, "7r@c\0"sv);
  Piece(0x50053, "7rAd\0"sv);
  // Whole in one event: it is posted at once and discards the 'd', so the next reply is 'e' alone.
  Piece(0x5004B, "xy");
  Piece(0x50053, "7r@e\0"sv);
  EXPECT_THAT(log_.Take(),
              ElementsAre(Posted{0x20053, {'b', 'c'}}, Posted{0x2004B, {'x', 'y'}}, Posted{0x20053, {'e'}}));
}

TEST_F(ReplyAssembler, PutsTheLatestRecordsBeforeAnImage) {
  // The header is one number, two characters and ten numbers: 4 + 2 + 40 = 46 bytes before the
  // data.
  const auto image = [](std::initializer_list<int32_t> afterCharacters, Bytes data) {
    Bytes bytes = Numbers({-7});
    Append(bytes, AsBytes("pq"));
    Append(bytes, Numbers(afterCharacters));
    Append(bytes, data);
    return Posted{0x2004A, bytes};
  };
  Piece(0x50049, "7tBF-7,pq,8,9\0"sv);
  EXPECT_THAT(log_.Take(), ElementsAre(image({8, 9, 0, 0, 0, 0, 0, 0, 0, 0}, {})));

  Piece(0x5004A, "S C\x0E\0S1,2,3,4,5,6,7"sv);
  Piece(0x5004A, "S A\2\0\0\1"sv);
  Piece(0x50049, "7t@41fFzzC\0"sv);
  // 8 and 9 persist from the earlier record, 1 to 7 come from the new one, and the last number is
  // the data size, 2 + 4 = 6. In hex text the invalid pair zz gives 0 and the lone last digit C
  // gives 0x0C.
  EXPECT_THAT(log_.Take(), ElementsAre(image({8, 9, 1, 2, 3, 4, 5, 6, 7, 6}, {0, 1, 0x41, 0xFF, 0, 0x0C})));
}

TEST_F(ReplyAssembler, IgnoresPiecesShorterThanTheirHeader) {
  for (const uint32_t id : {0x50044, 0x50053, 0x50049, 0x5004A, 0x40002}) {
    for (const auto piece : {""sv, "7"sv, "7t"sv, "7t\0"sv, "7tB"sv}) Piece(id, piece);
  }
  // Marked as last, but a byte short of this form's five-byte header, so not even an empty image
  // is posted.
  Piece(0x5004A, "S @\0"sv);
  EXPECT_THAT(log_.Take(), IsEmpty());
}

TEST_F(ReplyAssembler, DropsWholeAReplyThatOutgrowsItsLimit) {
  using namespace std::string_literals;
  // Sixteen such pieces reach the limit exactly. It counts data only, so a posted image may be
  // larger by its header.
  constexpr size_t kPiece = CReplyAssembler::kMaxReplyBytes / 16;
  constexpr size_t kImageHeader = 46;
  const struct {
    uint32_t id;
    uint32_t replyId;
    size_t header;                                  // before the data in a posted reply
    std::string (*piece)(char flags, size_t data);  // a piece that carries so many data bytes
    const char* logged;
  } forms[] = {
      {0x50053, 0x20053, 0, [](char flags, size_t data) { return "7r"s + flags + std::string(data, 'x') + '\0'; },
       "ReplyAssembler,DroppedReply[00020053],Size[1048577]"},
      {0x5004A, 0x2004A, kImageHeader,
       [](char flags, size_t data) { return "S "s + flags + "\0\0"s + std::string(data, 'x'); },
       "ReplyAssembler,DroppedReply[0002004a],Size[1048577]"},
      {0x50049, 0x2004A, kImageHeader,
       [](char flags, size_t data) { return "7t"s + flags + std::string(2 * data, '7') + '\0'; },
       "ReplyAssembler,DroppedReply[0002004a],Size[1048577]"},
  };
  for (const auto& form : forms) {
    // Two of the forms log the same line, so only the difference shows what this one added.
    const size_t loggedBefore = fakes::CountLogged(form.logged);
    // A reply of just the limit is kept.
    for (int piece = 1; piece < 16; ++piece) Piece(form.id, form.piece('A', kPiece));
    Piece(form.id, form.piece('@', kPiece));
    // One more byte, and nothing of that reply is posted, up to its last piece; the next one is whole.
    for (int piece = 0; piece < 16; ++piece) Piece(form.id, form.piece('A', kPiece));
    Piece(form.id, form.piece('A', 1));
    // The reply is already being dropped, so this piece logs nothing more.
    Piece(form.id, form.piece('A', 1));
    Piece(form.id, form.piece('@', 1));
    Piece(form.id, form.piece('@', 2));
    // An error ends a reply that is being dropped too.
    for (int piece = 0; piece < 16; ++piece) Piece(form.id, form.piece('A', kPiece));
    Piece(form.id, form.piece('A', 1));
    assembler_.OnEvent(PHE_ID_DEVICE_STATE, ImageOf(device_state::kError));
    Piece(form.id, form.piece('@', 3));

    std::vector<std::pair<uint32_t, size_t>> posted;
    for (const Posted& event : log_.Take()) posted.emplace_back(event.id, event.data.size());
    EXPECT_THAT(posted,
                ElementsAre(std::pair{form.replyId, form.header + CReplyAssembler::kMaxReplyBytes},
                            std::pair{form.replyId, form.header + 2}, std::pair{form.replyId, form.header + 3}));
    // One line for each of the two overflows, however many pieces follow.
    EXPECT_EQ(fakes::CountLogged(form.logged) - loggedBefore, 2u);
  }
}

}  // namespace
}  // namespace ulvermon
