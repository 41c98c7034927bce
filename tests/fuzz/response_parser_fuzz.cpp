// Any bytes from a printer, through the parser and the reply assembler: nothing crashes or hangs, and every byte is
// reported exactly once and in order, in a response or as a leftover.

#include <cstdio>
#include <cstdlib>

#include "prtmgr/event_ids.h"
#include "prtmgr/events/reply_assembler.h"
#include "prtmgr/events/response_parser.h"

namespace ulvermon {
namespace {

void Require(bool condition, const char* what) {
  if (condition) return;
  std::fprintf(stderr, "broken: %s\n", what);
  std::abort();
}

void CheckReply(uint32_t eventId, ByteView reply) {
  constexpr uint32_t kImage = 0x2004A;
  constexpr size_t kLengthOffset = 42;
  constexpr size_t kRecordSize = 46;
  Require(eventId >> 16 == 2, "a whole reply has 2 in its id's upper half");
  if (eventId != kImage) return;
  Require(ReadLittleEndian<uint32_t>(reply, kLengthOffset) == reply.size() - kRecordSize, "an image tells its length");
}

struct Listener final : CResponseParser::Sink {
  void PostEvent(uint32_t eventId, CEventData data) override {
    if (eventId >= event_id::kUnknownByte && eventId <= event_id::kRequestedResponse) Append(reported, data);
    assembler.OnEvent(eventId, data);
  }
  void SendByte(uint8_t byte) override { Require(byte == 0x06 || byte == 0x81, "only acknowledgements are sent"); }

  CReplyAssembler assembler{CheckReply};
  Bytes reported;
};

void Try(ByteView input) {
  CResponseRing ring;
  Listener listener;
  CResponseParser parser(ring, listener);
  ring.Write(input);
  // A last lone byte may be waited on for ever, and rightly so.
  while (ring.Count() > 1 && ring.BeginResponse()) {
    const size_t before = ring.Count();
    parser.ParseResponse();
    Require(ring.Count() < before, "every round takes something");
  }
  Append(listener.reported, ring.Consume(1));
  Require(listener.reported == ToBytes(input), "every byte is reported once");
}

}  // namespace
}  // namespace ulvermon

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  ulvermon::Try({data, size});
  return 0;
}
