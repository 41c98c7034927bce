#include "prtmgr/events/response_table.h"

#include <algorithm>
#include <iterator>

#include "base/text.h"
#include "prtmgr/event_ids.h"

namespace ulvermon {
namespace {

namespace id = event_id;
using Form = ResponseRow::Form;

constexpr ResponseRow::Length kToNul{};
constexpr auto kAcknowledged = ResponseRow::Kind::Acknowledged;
constexpr auto kUnsolicited = ResponseRow::Kind::Unsolicited;

constexpr uint8_t kFieldSeparator = 0x1F;

// The order matters: the later rows catch what is left of a family of headers.
// clang-format off
constexpr ResponseRow kResponseTable[] = {
    // event, {header size, value, mask}, length, form, kind
    {PHE_DATA_ASB, {4, 0x10000000, 0x93909090}, {4}, Form::Bits, kUnsolicited},
    {PHE_DATA_ASB_INK, {1, 0x35, 0xFF}, kToNul, Form::Payload, kUnsolicited},
    {PHE_DATA_ASB_EXT, {1, 0x39, 0xFF}, kToNul, Form::Payload, kUnsolicited},
    {0x50004, {2, 0x372D, 0xFFFF}, kToNul, Form::Payload, kUnsolicited},
    {id::kUnitReady, {3, 0x374400, 0xFFFEFF}, {3}, Form::Bits, kUnsolicited},
    {0x50005, {2, 0x3745, 0xFFFF}, kToNul, Form::Payload, kUnsolicited},
    {id::kUnitStatus, {2, 0x374E, 0xFFFF}, kToNul, Form::Payload, kUnsolicited},
    {id::kRealTimeStatus, {1, 0x12, 0x93}, {1}, Form::Bits},
    {id::kByteAnswer, {1, 0x00, 0x10}, {1}, Form::Bits},
    {id::kInfoAnswer, {1, 0x3D, 0xFF}, kToNul, Form::Payload},
    {id::kNameAnswer, {1, 0x5F, 0xFF}, kToNul, Form::Text},
    {id::kPowerOffNotice, {2, 0x3B30, 0xFFFF}, kToNul, Form::Empty, kUnsolicited},
    {id::kPowerOnNotice, {2, 0x3B31, 0xFFFF}, kToNul, Form::Empty, kUnsolicited},
    {id::kProcessId, {2, 0x3722, 0xFFFF}, kToNul, Form::Payload},
    {id::kOfflineModel, {2, 0x374C, 0xFFFF}, kToNul, Form::Payload},
    {id::kOfflineName, {2, 0x374D, 0xFFFF}, kToNul, Form::TextList},
    {id::kOfflineCause, {2, 0x372E, 0xFFFF}, kToNul, Form::Payload, kUnsolicited},
    {id::kOfflineResponse, {2, 0x3723, 0xFFFF}, kToNul, Form::Payload, kUnsolicited},
    {0x50023, {2, 0x3725, 0xFFFF}, kToNul, Form::Empty},
    {0x50024, {2, 0x3724, 0xFFFF}, kToNul, Form::Empty},
    {0x50025, {2, 0x372B, 0xFFFF}, kToNul, Form::Number},
    {0x50026, {2, 0x3742, 0xFFFF}, kToNul, Form::CountedNumbers},
    {0x50027, {2, 0x3743, 0xFFFF}, kToNul, Form::CountedNumbers},
    {0x50028, {2, 0x3735, 0xFFFF}, kToNul, Form::Payload},
    {0x50029, {2, 0x3751, 0xFFFF}, kToNul, Form::Payload, kUnsolicited},
    {0x50031, {2, 0x372A, 0xFFFF}, kToNul, Form::TextList},
    {0x50032, {2, 0x373F, 0xFFFF}, kToNul, Form::TextList},
    {0x50033, {2, 0x373A, 0xFFFF}, kToNul, Form::Payload},
    {0x50034, {2, 0x3744, 0xFFFF}, kToNul, Form::Payload},
    {0x50041, {2, 0x373B, 0xFFFF}, kToNul, Form::NumberList},
    {0x50042, {2, 0x373C, 0xFFFF}, kToNul, Form::NumberList},
    {0x50043, {2, 0x373D, 0xFFFF}, kToNul, Form::NumberList},
    {0x50044, {2, 0x3775, 0xFFFF}, kToNul, Form::Raw, kAcknowledged},
    {0x50045, {2, 0x373E, 0xFFFF}, kToNul, Form::NumberList},
    {0x50046, {2, 0x3740, 0xFFFF}, kToNul, Form::Payload},
    {0x50047, {2, 0x3776, 0xFFFF}, kToNul, Form::Raw, kAcknowledged},
    {0x50048, {2, 0x3741, 0xFFFF}, kToNul, Form::Number},
    {0x50049, {2, 0x3774, 0xFFFF}, kToNul, Form::Raw, kAcknowledged},
    {0x5004A, {2, 0x5320, 0xFFFF}, {5, 3, 2}, Form::Raw, kAcknowledged},
    {0x5004B, {2, 0x53E0, 0xFFFF}, {8, 4, 4}, Form::Raw, kAcknowledged},
    {0x50051, {2, 0x3730, 0xFFFF}, kToNul, Form::Number},
    {0x50052, {2, 0x3731, 0xFFFF}, kToNul, Form::Number},
    {0x50053, {2, 0x3772, 0xFFFF}, kToNul, Form::Raw, kAcknowledged},
    {0x50054, {2, 0x3732, 0xFFFF}, kToNul, Form::Number},
    {0x50055, {2, 0x3773, 0xFFFF}, kToNul, Form::Raw, kAcknowledged},
    {0x50061, {2, 0x3728, 0xFFFF}, kToNul, Form::Number},
    {0x50062, {2, 0x3729, 0xFFFF}, kToNul, Form::Number},
    {0x50063, {2, 0x3770, 0xFFFF}, kToNul, Form::Raw, kAcknowledged},
    {0x50064, {2, 0x3771, 0xFFFF}, kToNul, Form::Raw, kAcknowledged},
    {0x50065, {2, 0x3720, 0xFFFF}, kToNul, Form::Empty},
    {0x50066, {2, 0x3721, 0xFFFF}, kToNul, Form::Text},
    {0x50067, {2, 0x3727, 0xFFFF}, kToNul, Form::NumberList},
    {0x50068, {2, 0x3733, 0xFFFF}, kToNul, Form::NumberList},
    {0x50069, {2, 0x374A, 0xFFFF}, kToNul, Form::TextList},
    {0x5006A, {2, 0x377A, 0xFFFF}, kToNul, Form::Raw, kAcknowledged},
    {0x5006D, {2, 0x3752, 0xFFFF}, kToNul, Form::NumberList},
    {0x5006B, {2, 0x3739, 0xFFFF}, kToNul, Form::NumberList},
    {0x5006C, {2, 0x3726, 0xFFFF}, kToNul, Form::TextList},
    {0x50081, {2, 0x372F, 0xFFFF}, kToNul, Form::NumberList},
    {0x50082, {2, 0x3736, 0xFFFF}, kToNul, Form::NumberList},
    {0x50083, {2, 0x3737, 0xFFFF}, kToNul, Form::NumberList},
    {0x50084, {2, 0x374F, 0xFFFF}, kToNul, Form::NumberList},
    {0x50085, {2, 0x3750, 0xFFFF}, kToNul, Form::NumberList},
    {0x50071, {2, 0x3738, 0xFFFF}, kToNul, Form::Payload},
    {0x50072, {2, 0x374B, 0xFFFF}, kToNul, Form::NumberList},
    {0x50073, {2, 0x3747, 0xFFFF}, kToNul, Form::Number},
    {0x50074, {2, 0x3778, 0xFFFF}, kToNul, Form::Raw, kAcknowledged},
    {0x50075, {2, 0x3779, 0xFFFF}, kToNul, Form::Raw, kAcknowledged},
    {0x50076, {2, 0x3748, 0xFFFF}, kToNul, Form::Payload},
    {0x50077, {2, 0x3749, 0xFFFF}, kToNul, Form::Payload},
    {0x50091, {2, 0x372C, 0xFFFF}, kToNul, Form::Raw},
    {0x50092, {2, 0x5780, 0xFF80}, kToNul, Form::Raw, kAcknowledged},
    {0x50092, {2, 0x5770, 0xFFF0}, kToNul, Form::Raw, kAcknowledged},
    {0x50092, {2, 0x5700, 0xFF00}, kToNul, Form::Raw},
    {0x50092, {2, 0x3B41, 0xFFFF}, kToNul, Form::Raw},
    {0x50093, {2, 0x5B21, 0xFFFF}, kToNul, Form::Raw, kAcknowledged},
    {0x50093, {2, 0x5321, 0xFFFF}, {6, 4, 2}, Form::Raw, kAcknowledged},
    {0x50094, {2, 0x5B40, 0xFFF8}, kToNul, Form::Raw},
    {0x500A1, {2, 0x3B32, 0xFFFF}, kToNul, Form::Raw},
    {0x500A2, {2, 0x7B20, 0xFFFF}, kToNul, Form::Raw},
    {0x500A3, {2, 0x3734, 0xFFFF}, kToNul, Form::Raw},
    {0x500A4, {2, 0x3746, 0xFFFF}, kToNul, Form::Raw},
    {0x500A5, {2, 0x3777, 0xFFFF}, kToNul, Form::Raw, kAcknowledged},
    {0x500A6, {1, 0x11, 0xFD}, {1}, Form::Raw},
    {0x500A7, {1, 0x15, 0xFF}, {1}, Form::Raw},
    {0x500A7, {1, 0x7D, 0xFF}, {1}, Form::Raw},
    {0x50095, {2, 0x3181, 0xFFFF}, {2}, Form::Blocks},
    {0x50095, {2, 0x53FF, 0xFFFF}, {2}, Form::Blocks},
    {0x500A8, {2, 0x3100, 0xFF00}, kToNul, Form::Raw},
    {0x500A9, {1, 0x33, 0xFF}, kToNul, Form::Raw},
    {0x500AA, {1, 0x55, 0xFF}, kToNul, Form::Raw},
    {0x500AB, {1, 0x7F, 0xFF}, kToNul, Form::Raw},
    {0x500B0, {1, 0x17, 0xFF}, kToNul, Form::Raw},
    {0x500B0, {1, 0x19, 0xF9}, kToNul, Form::Raw},
    {0x500B0, {1, 0x3F, 0xFF}, kToNul, Form::Raw},
    {0x500B0, {1, 0x51, 0xD7}, kToNul, Form::Raw},
    {0x500B0, {1, 0x5D, 0xFF}, kToNul, Form::Raw},
    {0x500B0, {1, 0x71, 0xF9}, kToNul, Form::Raw},
    {0x500B0, {2, 0x3780, 0xFF80}, kToNul, Form::Raw, kAcknowledged},
    {0x500B0, {2, 0x3770, 0xFFF0}, kToNul, Form::Raw, kAcknowledged},
    {0x500B0, {2, 0x3700, 0xFFFF}, kToNul, Form::Raw},
    {0x500B0, {2, 0x3B00, 0xFF00}, kToNul, Form::Raw},
    {0x500B0, {2, 0x5300, 0xFFE0}, {5, 3, 2}, Form::Raw, kAcknowledged},
    {0x500B0, {2, 0x5B00, 0xFF00}, kToNul, Form::Raw},
    {0x500B0, {2, 0x7B00, 0xFF00}, kToNul, Form::Raw},
};
// clang-format on
static_assert(std::size(kResponseTable) == 105);

bool Matches(const ResponseRow::Header& header, ByteView bytes) {
  if (bytes.size() < header.size) return false;
  uint32_t value = 0;
  for (const uint8_t byte : bytes.first(header.size)) value = value << 8 | byte;
  return (value & header.mask) == header.value;
}

bool IsDigit(uint8_t byte) { return byte >= '0' && byte <= '9'; }

CEventData DecodeBits(ByteView response, const ResponseRow::Header& header) {
  Bytes mask;
  AppendBigEndian(mask, header.mask);
  const ByteView used = ByteView(mask).last(header.size);
  CEventData bits = ToBytes(response);
  for (size_t i = 0; i < bits.size(); ++i) bits[i] &= ~ByteAt(used, i);
  return bits;
}

CEventData DecodeNumber(ByteView text) {
  CEventData number;
  AppendLittleEndian(number, ParseInt(AsChars(text)).value);
  return number;
}

CEventData DecodeNumberList(ByteView text) {
  CEventData numbers;
  uint32_t value = 0;
  for (const uint8_t byte : text) {
    if (IsDigit(byte)) {
      value = value * 10 + (byte - '0');
    } else if (byte == kFieldSeparator || byte == 0) {
      AppendLittleEndian(numbers, value);
      value = 0;
    } else {
      break;
    }
  }
  return numbers;
}

// A text that is not of this form is passed on as it is.
CEventData DecodeCountedNumbers(ByteView text) {
  constexpr size_t kDigits = 3;
  const ByteView digits = Slice(text, 0, text.size() - 1);  // without the NUL
  if (digits.empty() || !std::ranges::all_of(digits, IsDigit)) return ToBytes(text);
  if (digits.size() != 1 + kDigits * (digits[0] - '0')) return ToBytes(text);
  CEventData numbers;
  for (size_t at = 1; at < digits.size(); at += kDigits) Append(numbers, DecodeNumber(digits.subspan(at, kDigits)));
  return numbers;
}

// Readers of these events know a byte from 80 up as its sign-extended unit.
CEventData DecodeText(ByteView text) {
  CEventData units;
  for (const uint8_t byte : text) AppendLittleEndian<int16_t>(units, static_cast<int8_t>(byte));
  return units;
}

CEventData DecodeTextList(ByteView text) {
  Bytes texts = ToBytes(text);
  std::ranges::replace(texts, kFieldSeparator, uint8_t{0});
  texts.push_back(0);
  return DecodeText(texts);
}

}  // namespace

const ResponseRow* MatchResponse(ByteView bytes) {
  for (const ResponseRow& row : kResponseTable) {
    if (Matches(row.header, bytes)) return &row;
  }
  return nullptr;
}

std::optional<CEventData> DecodeResponse(ByteView response, const ResponseRow& row) {
  const ByteView body = Slice(response, row.header.size);
  switch (row.form) {
    case Form::Raw:
    case Form::Blocks:
      break;
    case Form::Empty:
      return CEventData{};
    case Form::Bits:
      return DecodeBits(response, row.header);
    case Form::Payload:
      return ToBytes(Slice(body, 0, body.size() - 1));
    case Form::Number:
      return DecodeNumber(body);
    case Form::NumberList:
      return DecodeNumberList(body);
    case Form::CountedNumbers:
      return DecodeCountedNumbers(body);
    case Form::Text:
      return DecodeText(body);
    case Form::TextList:
      return DecodeTextList(body);
  }
  return std::nullopt;
}

}  // namespace ulvermon
