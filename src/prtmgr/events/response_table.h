#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

#include "base/bytes.h"
#include "prtmgr/events/event_data.h"

namespace ulvermon {

// One kind of response that a printer may send: how to know it, where it ends and what it holds.
struct ResponseRow {
  static constexpr size_t kMaxHeaderSize = 4;

  // Value and mask are written in the order received, the first byte highest.
  struct Header {
    uint32_t size;
    uint32_t value;
    uint32_t mask;
  };

  // A fixed part, plus the little-endian number in a field of it. Without a fixed part, the first NUL is the end.
  struct Length {
    uint32_t fixed = 0;
    uint32_t fieldOffset = 0;
    uint32_t fieldSize = 0;
  };

  // What the response's event carries. Numbers are 32 bits, little-endian; texts are UTF-16.
  enum class Form {
    Raw,             // the response as received
    Blocks,          // the same, but the printer sends it in blocks and wants each acknowledged
    Empty,           // nothing
    Bits,            // the response without the bits of the mask
    Payload,         // what lies between the header and the last byte
    Number,          // a signed decimal number
    NumberList,      // decimal numbers, each ended by 1F or NUL
    CountedNumbers,  // a digit that counts them, then numbers of three digits
    Text,            // a text with its NUL
    TextList,        // texts, each ended by 1F or NUL, and an empty one to close the list
  };

  enum class Kind { Requested, Acknowledged, Unsolicited };

  uint32_t eventId;
  Header header;
  Length length;
  Form form;
  Kind kind = Kind::Requested;
};

// The first row whose header `bytes` begin with, or null.
const ResponseRow* MatchResponse(ByteView bytes);

// The data of the response's event; nothing when that is the response itself.
std::optional<CEventData> DecodeResponse(ByteView response, const ResponseRow& row);

}  // namespace ulvermon
