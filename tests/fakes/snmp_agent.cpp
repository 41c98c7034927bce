#include "fakes/snmp_agent.h"

#include <initializer_list>

namespace ulvermon::fakes {
namespace {

constexpr uint8_t kInteger = 0x02, kOctetString = 0x04, kNull = 0x05, kOid = 0x06, kSequence = 0x30;
constexpr uint8_t kGetNextRequest = 0xA1, kGetResponse = 0xA2;
constexpr uint8_t kNoSuchName = 2;

// Takes TLVs off the front of a message, and remembers whether all were as expected.
struct Reader {
  ByteView Take(uint8_t tag) {
    const uint8_t first = ByteAt(rest, 1);
    const size_t header = first == 0x82 ? 4 : first == 0x81 ? 3 : 2;
    const size_t length = header == 4 ? ReadBigEndian<uint16_t>(rest, 2).value_or(0) : ByteAt(rest, header - 1);
    good = good && ByteAt(rest, 0) == tag && header + length <= rest.size();
    const ByteView content = Slice(rest, header, length);
    rest = Slice(rest, header + length);
    return content;
  }

  // Every constructed TLV of a request runs to the end of the message.
  void Enter(uint8_t tag) {
    const ByteView content = Take(tag);
    good = good && rest.empty();
    rest = content;
  }

  ByteView rest;
  bool good = true;
};

Bytes Tlv(uint8_t tag, std::initializer_list<ByteView> parts) {
  Bytes content;
  for (ByteView part : parts) Append(content, part);
  Bytes tlv{tag};
  if (content.size() < 0x80) {
    tlv.push_back(static_cast<uint8_t>(content.size()));
  } else {
    tlv.push_back(0x82);
    AppendBigEndian(tlv, static_cast<uint16_t>(content.size()));
  }
  Append(tlv, content);
  return tlv;
}

Bytes Integer(uint8_t value) { return {kInteger, 1, value}; }

Oid DecodeOid(ByteView content) {
  Oid oid{ByteAt(content, 0) / 40u, ByteAt(content, 0) % 40u};
  uint32_t arc = 0;
  for (uint8_t byte : Slice(content, 1)) {
    arc = arc << 7 | (byte & 0x7Fu);
    if (byte & 0x80) continue;
    oid.push_back(arc);
    arc = 0;
  }
  return oid;
}

Bytes EncodeOid(const Oid& oid) {
  Bytes content{static_cast<uint8_t>(oid[0] * 40 + oid[1])};
  for (uint32_t arc : std::span(oid).subspan(2)) {
    for (int shift = 28; shift > 0; shift -= 7) {
      if (arc >> shift) content.push_back(static_cast<uint8_t>(arc >> shift | 0x80));
    }
    content.push_back(static_cast<uint8_t>(arc & 0x7F));
  }
  return content;
}

}  // namespace

std::optional<Bytes> AnswerGetNext(ByteView request, std::string_view community, const Mib& mib) {
  Reader reader{request};
  reader.Enter(kSequence);
  const ByteView version = reader.Take(kInteger);
  const ByteView givenCommunity = reader.Take(kOctetString);
  reader.Enter(kGetNextRequest);
  const ByteView requestId = reader.Take(kInteger);
  reader.Take(kInteger);  // error status
  reader.Take(kInteger);  // error index
  reader.Enter(kSequence);
  reader.Enter(kSequence);
  const ByteView name = reader.Take(kOid);
  reader.Take(kNull);
  if (!reader.good || ByteAt(version, 0) != 0 || AsChars(givenCommunity) != community) return std::nullopt;

  const auto next = mib.upper_bound(DecodeOid(name));
  const bool found = next != mib.end();
  const Bytes binding =
      found ? Tlv(kSequence, {Tlv(kOid, {EncodeOid(next->first)}), Tlv(next->second.tag, {next->second.content})})
            : Tlv(kSequence, {Tlv(kOid, {name}), Tlv(kNull, {})});
  const Bytes response = Tlv(kGetResponse, {Tlv(kInteger, {requestId}), Integer(found ? 0 : kNoSuchName),
                                            Integer(found ? 0 : 1), Tlv(kSequence, {binding})});
  return Tlv(kSequence, {Integer(0), Tlv(kOctetString, {givenCommunity}), response});
}

}  // namespace ulvermon::fakes
