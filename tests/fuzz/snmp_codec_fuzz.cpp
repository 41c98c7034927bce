// Any bytes, read as an SNMP answer: what the readers return lies inside them, and every walk ends.

#include <cstdlib>

#include "base/bytes.h"
#include "netio/channels/snmp_codec.h"

namespace {

using namespace ulvermon;
using namespace ulvermon::netio;

void Require(bool holds) {
  if (!holds) std::abort();
}

// The size test comes before the subtraction, which would wrap for a part longer than the whole.
// An empty part at the very end passes: offset 5 in 5 bytes gives 5 <= 5 - 0.
bool Inside(ByteView part, ByteView whole) {
  return part.data() >= whole.data() && part.size() <= whole.size() &&
         static_cast<size_t>(part.data() - whole.data()) <= whole.size() - part.size();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const ByteView message(data, size);
  for (ByteView rest = message; const auto tlv = SnmpReadTlv(rest); rest = tlv->rest) {
    // Each rest must be strictly shorter than the last, or the walk might never end.
    Require(Inside(tlv->value, rest) && Inside(tlv->rest, rest) && tlv->rest.size() < rest.size());
    Require(SnmpDecodeInteger(rest).has_value() == (tlv->tag == ber::kInteger));
    // An OID lies in its own subtree, so with the same bytes on both sides only the tag decides.
    Require(SnmpOidInSubtree(rest, rest) == (tlv->tag == ber::kOid));
  }

  static const CSharedBuffer prefix = SnmpEncodeOid(u"1.3.6");
  if (const auto binding = SnmpDecodeMessage(message, prefix)) {
    Require(Inside(binding->oid, message) && Inside(binding->value, message) && SnmpOidInSubtree(binding->oid, prefix));
  }
  // The first byte is read only when the status is not -1, so an empty message must give -1.
  Require(SnmpGetErrorStatus(message) == -1 || message[0] == ber::kSequence);
  return 0;
}
