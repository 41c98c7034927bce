#include "prtmgr/events/response_parser.h"

#include <exception>
#include <utility>

#include "logging/log.h"
#include "platform/clock.h"
#include "prtmgr/event_ids.h"

namespace ulvermon {
namespace {

constexpr uint32_t kStrayByteGraceMs = 100;  // for the rest of a header to arrive

constexpr uint8_t kAcknowledge = 0x06;
constexpr uint8_t kNextBlock = 0x81;

// A counted block is a kind, a 16-bit length and that many bytes.
constexpr uint8_t kCountedBlocksLead = 0x53;
constexpr size_t kBlockHeaderSize = 3;
constexpr uint8_t kLastBlock = 0x40;

}  // namespace

void CResponseParser::ResponseDataParse() {
  CLogFrontUser logUser;
  while (ring_.BeginResponse()) {
    try {
      ParseResponse();
    } catch (const std::exception&) {
      ring_.Flush();  // out of memory: give up what is stored, and go on
    }
  }
}

void CResponseParser::ParseResponse() {
  const ResponseRow* row = Recognise();
  if (!row) {
    PostLeftover(event_id::kUnknownByte, 1);
  } else if (row->form == ResponseRow::Form::Blocks) {
    ReadBlocks(*row);
  } else {
    ReadResponse(*row);
  }
}

// Null when the first byte has had its chance to begin a header. A lone byte keeps that chance until another follows.
const ResponseRow* CResponseParser::Recognise() {
  const Deadline grace = platform::DeadlineIn(kStrayByteGraceMs);
  for (;;) {
    const size_t stored = ring_.Count();
    if (const ResponseRow* row = MatchResponse(ring_.Peek(0, ResponseRow::kMaxHeaderSize))) return row;
    const uint32_t patience = stored == 1 ? kInfinite : grace.Remaining(platform::Ticks());
    if (patience == 0 || !ring_.WaitBeyond(stored, patience)) return nullptr;
  }
}

// Waits until the whole response is stored. The printer's length is only waited for, never allocated.
std::optional<size_t> CResponseParser::Measure(const ResponseRow::Length& length) {
  if (length.fixed == 0) return ring_.MeasureText();
  if (!ring_.WaitForCount(length.fixed)) return std::nullopt;
  Bytes field = ring_.Peek(length.fieldOffset, length.fieldSize);
  field.resize(sizeof(uint64_t));
  const uint64_t total = length.fixed + *ReadLittleEndian<uint64_t>(field);
  if (!ring_.WaitForCount(total)) return std::nullopt;
  return total;
}

void CResponseParser::ReadResponse(const ResponseRow& row) {
  const auto length = Measure(row.length);
  if (!length) return PostLeftover(event_id::kBrokenResponse, SIZE_MAX);
  CEventData response = ring_.Consume(*length);
  // Matched again, so that a longer header wins even when its last byte came late. Null after a flush.
  if (const ResponseRow* whole = MatchResponse(response)) PostResponse(*whole, std::move(response));
}

void CResponseParser::ReadBlocks(const ResponseRow& row) {
  const bool counted = ByteAt(ring_.Peek(0, 1), 0) == kCountedBlocksLead;
  const auto length = counted ? MeasureCountedBlocks(row.header.size) : MeasureTextBlock();
  // A transfer that breaks off is still posted under its own id, as far as it came.
  CEventData response = ring_.Consume(length.value_or(SIZE_MAX));
  if (!response.empty()) PostResponse(row, std::move(response));
}

std::optional<size_t> CResponseParser::MeasureTextBlock() {
  for (;;) {
    const auto length = ring_.MeasureText();
    const size_t stored = ring_.Count();
    if (stored == 0) return std::nullopt;
    sink_.SendByte(kNextBlock);  // also after a silence: the printer may be waiting to be asked for the rest
    if (length || !ring_.WaitBeyond(stored, CResponseRing::kSilenceMs)) return length;
  }
}

std::optional<size_t> CResponseParser::MeasureCountedBlocks(size_t headerSize) {
  size_t end = headerSize;
  while (ring_.WaitForCount(end + kBlockHeaderSize)) {
    const Bytes block = ring_.Peek(end, kBlockHeaderSize);
    end += kBlockHeaderSize + ReadLittleEndian<uint16_t>(block, 1).value_or(0);
    const bool last = ByteAt(block, 0) == kLastBlock;
    if (last && !ring_.WaitForCount(end)) break;
    sink_.SendByte(kNextBlock);
    if (last) return end;
  }
  return std::nullopt;
}

void CResponseParser::PostResponse(const ResponseRow& row, CEventData response) {
  if (row.kind == ResponseRow::Kind::Acknowledged) sink_.SendByte(kAcknowledge);
  auto decoded = DecodeResponse(response, row);
  const uint32_t type =
      row.kind == ResponseRow::Kind::Unsolicited ? event_id::kUnsolicitedResponse : event_id::kRequestedResponse;
  WriteLog(kLogDetail, u"--,,,ResponseDataParse,ResponseEvent[%08x],ResponseType[%08x]", row.eventId, type);

  if (decoded) sink_.PostEvent(row.eventId | event_id::kUndecoded, response);
  sink_.PostEvent(row.eventId, decoded ? std::move(*decoded) : response);
  sink_.PostEvent(type, std::move(response));
}

void CResponseParser::PostLeftover(uint32_t eventId, size_t count) {
  CEventData bytes = ring_.Consume(count);
  if (!bytes.empty()) sink_.PostEvent(eventId, std::move(bytes));
}

}  // namespace ulvermon
