#include "prtmgr/events/reply_assembler.h"

#include <algorithm>
#include <charconv>
#include <utility>

#include "base/control_codes.h"
#include "logging/log.h"

namespace ulvermon {
namespace {

enum class Piece { Other, Chained, ChainedNumbers, HexadecimalImage, BinaryImage, Whole };

constexpr std::pair<uint32_t, Piece> kPieces[] = {
    {0x50044, Piece::ChainedNumbers}, {0x50047, Piece::ChainedNumbers}, {0x50049, Piece::HexadecimalImage},
    {0x5004A, Piece::BinaryImage},    {0x5004B, Piece::Whole},          {0x50053, Piece::Chained},
    {0x50055, Piece::Chained},        {0x50063, Piece::Chained},        {0x50064, Piece::Chained},
    {0x5006A, Piece::Chained},        {0x50074, Piece::Chained},        {0x50075, Piece::Chained},
    {0x500A5, Piece::Chained},
};

constexpr uint32_t kImageReply = 0x2004A;  // whichever form it came in

constexpr size_t kFlagsOffset = 2;
constexpr uint8_t kMoreFollow = 0x01;
constexpr uint8_t kIsRecord = 0x02;

constexpr size_t kTextOffset = 3;
constexpr size_t kTextOverhead = kTextOffset + 1;  // with the NUL
constexpr size_t kBinaryOffset = 5;

Piece KindOf(uint32_t eventId) {
  for (const auto& [id, kind] : kPieces) {
    if (id == eventId) return kind;
  }
  return Piece::Other;
}

uint32_t ReplyIdOf(uint32_t pieceId) { return (pieceId & 0xFFFF) | 0x20000; }

ByteView TextOf(ByteView piece) { return piece.subspan(kTextOffset, piece.size() - kTextOverhead); }

bool IsLast(ByteView piece) { return !(piece[kFlagsOffset] & kMoreFollow); }

bool EndsEveryReply(ByteView deviceState) {
  if (deviceState.size() != sizeof(uint32_t)) return false;
  switch (ReadLittleEndian<uint32_t>(deviceState).value_or(0)) {
    case device_state::kError:
    case device_state::kNotReady:
      return true;
    default:
      return false;
  }
}

CEventData NumbersFrom(ByteView text) {
  CEventData numbers;
  for (size_t position = 0; position < text.size();) AppendLittleEndian(numbers, ParseSignedDecimal(text, position));
  return numbers;
}

void AppendHexadecimal(CEventData& out, std::string_view text) {
  text = text.substr(0, text.find('\0'));
  for (size_t at = 0; at < text.size(); at += 2) {
    const std::string_view pair = text.substr(at, 2);
    uint8_t byte = 0;  // stays so when the pair is no number
    std::from_chars(pair.data(), pair.data() + pair.size(), byte, 16);
    out.push_back(byte);
  }
}

}  // namespace

int32_t ParseSignedDecimal(ByteView text, size_t& position) {
  const bool negative = ByteAt(text, position) == '-';
  if (negative) ++position;
  uint32_t value = 0;
  for (uint8_t digit; (digit = ByteAt(text, position++) - '0') <= 9;) value = value * 10 + digit;
  return static_cast<int32_t>(negative ? 0 - value : value);
}

void CReplyAssembler::OnEvent(uint32_t eventId, ByteView data) {
  platform::Locked locked(lock_);
  if (eventId == PHE_ID_DEVICE_STATE && EndsEveryReply(data)) Discard();
  switch (KindOf(eventId)) {
    case Piece::Chained:
      if (AddChainedPiece(ReplyIdOf(eventId), data) && KeepsReply()) post_(ReplyIdOf(eventId), TakeReply());
      break;
    case Piece::ChainedNumbers:
      if (AddChainedPiece(ReplyIdOf(eventId), data) && KeepsReply()) {
        post_(ReplyIdOf(eventId), NumbersFrom(TakeReply()));
      }
      break;
    case Piece::HexadecimalImage:
      if (AddImagePiece(data, true) && KeepsReply()) post_(kImageReply, TakeImage());
      break;
    case Piece::BinaryImage:
      if (AddImagePiece(data, false) && KeepsReply()) post_(kImageReply, TakeImage());
      break;
    case Piece::Whole:
      Discard();
      post_(ReplyIdOf(eventId), ToBytes(data));
      break;
    case Piece::Other:
      break;
  }
}

void CReplyAssembler::Discard() {
  platform::Locked locked(lock_);
  partial_ = CEventData();
  dropping_ = false;
}

bool CReplyAssembler::AddChainedPiece(uint32_t replyId, ByteView piece) {
  if (piece.size() < kTextOverhead) return false;
  Grow(replyId, TextOf(piece));
  return IsLast(piece);
}

bool CReplyAssembler::AddImagePiece(ByteView piece, bool hexadecimal) {
  if (piece.size() < (hexadecimal ? kTextOverhead : kBinaryOffset)) return false;
  if (piece[kFlagsOffset] & kIsRecord) {
    ReadImageRecord(hexadecimal ? TextOf(piece) : Slice(piece, kBinaryOffset));
  } else if (hexadecimal) {
    CEventData decoded;
    AppendHexadecimal(decoded, AsChars(Slice(piece, kTextOffset)));
    Grow(kImageReply, decoded);
  } else {
    Grow(kImageReply, Slice(piece, kBinaryOffset));
  }
  return IsLast(piece);
}

void CReplyAssembler::Grow(uint32_t replyId, ByteView bytes) {
  if (dropping_) return;
  if (bytes.size() <= kMaxReplyBytes - partial_.size()) {
    Append(partial_, bytes);
    return;
  }
  CLogFrontUser logUser;
  WriteLog(kLogDetail, u"--,,,ReplyAssembler,DroppedReply[%08x],Size[%u]", replyId, partial_.size() + bytes.size());
  partial_ = CEventData();
  dropping_ = true;
}

void CReplyAssembler::ReadImageRecord(ByteView text) {
  size_t position = 1;
  if (ByteAt(text, 0) == 'F') {
    imageHeader_.fNumbers[0] = ParseSignedDecimal(text, position);
    for (uint8_t& character : imageHeader_.fCharacters) character = ByteAt(text, position++);
    ++position;  // their separator
    imageHeader_.fNumbers[1] = ParseSignedDecimal(text, position);
    imageHeader_.fNumbers[2] = ParseSignedDecimal(text, position);
  } else if (ByteAt(text, 0) == 'S') {
    for (int32_t& number : imageHeader_.sNumbers) number = ParseSignedDecimal(text, position);
  }
}

CEventData CReplyAssembler::TakeImage() {
  const CEventData data = TakeReply();
  CEventData image;
  AppendLittleEndian(image, imageHeader_.fNumbers[0]);
  Append(image, imageHeader_.fCharacters);
  AppendLittleEndian(image, imageHeader_.fNumbers[1]);
  AppendLittleEndian(image, imageHeader_.fNumbers[2]);
  for (const int32_t number : imageHeader_.sNumbers) AppendLittleEndian(image, number);
  AppendLittleEndian(image, static_cast<uint32_t>(data.size()));
  Append(image, data);
  return image;
}

CEventData CReplyAssembler::TakeReply() { return std::exchange(partial_, {}); }

}  // namespace ulvermon
