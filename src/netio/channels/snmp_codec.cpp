#include "netio/channels/snmp_codec.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <initializer_list>
#include <string>
#include <vector>

#include "base/text.h"
#include "platform/once.h"

namespace ulvermon::netio {
namespace {

constexpr uint8_t kLongLength = 0x80;  // the other bits count the length bytes that follow
constexpr uint8_t kArcContinues = 0x80;
constexpr uint8_t kIsoOrgArcs = 0x2B;  // 1.3
constexpr uint32_t kMaxArc = 16383;
constexpr size_t kMaxOidBytes = 1021;
constexpr size_t kMaxCommunityBytes = 1023;
constexpr int32_t kMalformed = -1;

constinit std::atomic<uint32_t> nextRequestId{0};

template <typename... Values>
std::array<uint8_t, sizeof...(Values)> LowBytes(Values... values) {
  return {static_cast<uint8_t>(values)...};
}

CSharedBuffer WrapAll(std::initializer_list<BerBytes> items, uint8_t tag) {
  std::vector<uint8_t> content;
  for (BerBytes item : items) content.insert(content.end(), item.begin(), item.end());
  return SnmpWrapTlv(content, tag);
}

std::optional<uint32_t> TakeArc(std::u16string_view& text) {
  uint32_t arc = 0;
  for (; !text.empty() && text.front() >= u'0' && text.front() <= u'9'; text.remove_prefix(1)) {
    arc = arc * 10 + static_cast<uint32_t>(text.front() - u'0');
    if (arc > kMaxArc) return std::nullopt;
  }
  return arc;
}

// The size of a TLV's tag and length, and of the content, which is known to be there.
struct Extent {
  size_t header;
  size_t content;
};

std::optional<Extent> ReadExtent(BerBytes input) {
  if (input.size() < 2) return std::nullopt;
  Extent extent{2, input[1]};
  if (input[1] >= kLongLength) {
    const size_t lengthBytes = extent.content - kLongLength;
    if (lengthBytes > input.size() - 2) return std::nullopt;
    extent = {2 + lengthBytes, 0};
    for (uint8_t byte : input.subspan(2, lengthBytes)) {
      extent.content = extent.content << 8 | byte;
      // Checked at every byte: further shifts would carry a huge length around to a plausible one.
      if (extent.content > input.size()) return std::nullopt;
    }
  }
  if (extent.content > input.size() - extent.header) return std::nullopt;
  return extent;
}

bool IsPrimitive(uint8_t tag) {
  return tag == ber::kInteger || tag == ber::kOctetString || tag == ber::kNull || tag == ber::kOid ||
         (tag >= ber::kIpAddress && tag <= ber::kTimeTicks);
}

}  // namespace

CSharedBuffer SnmpWrapTlv(BerBytes content, uint8_t tag) {
  const size_t length = content.size();
  if (length < kLongLength) return SnmpPrepend(LowBytes(tag, length), content);
  if (length <= 0xFF) return SnmpPrepend(LowBytes(tag, kLongLength | 1, length), content);
  if (length <= 0xFFFF) return SnmpPrepend(LowBytes(tag, kLongLength | 2, length >> 8, length), content);
  return {};
}

CSharedBuffer SnmpPrepend(BerBytes bytes, BerBytes buffer) { return CSharedBuffer::ConcatData(bytes, buffer); }

CSharedBuffer SnmpEncodeInteger(uint32_t value) {
  const size_t length = value <= 0x7F ? 1 : value <= 0x7FFF ? 2 : value <= 0x7FFFFF ? 3 : 4;
  const auto bytes = LowBytes(value >> 24, value >> 16, value >> 8, value);
  return SnmpWrapTlv(BerBytes(bytes).last(length), ber::kInteger);
}

CSharedBuffer SnmpEncodeZero() { return SnmpEncodeInteger(0); }

CSharedBuffer SnmpEncodeNull() {
  struct SharedNull {
    const CSharedBuffer buffer = SnmpWrapTlv({}, ber::kNull);
  };
  return platform::BuiltOnce<SharedNull>().buffer;
}

CSharedBuffer SnmpEncodeCommunity(std::u16string_view community) {
  const std::string text = ToUtf8(community).substr(0, kMaxCommunityBytes);
  return SnmpWrapTlv(std::vector<uint8_t>(text.begin(), text.end()), ber::kOctetString);
}

CSharedBuffer SnmpEncodeOid(std::u16string_view text) {
  std::vector<uint8_t> content;
  if (Skip(text, u"2B.") || Skip(text, u"1.3.")) content.push_back(kIsoOrgArcs);
  do {
    const auto arc = TakeArc(text);
    if (!arc) return {};
    if (*arc >= kArcContinues) content.push_back(static_cast<uint8_t>(*arc >> 7 | kArcContinues));
    content.push_back(static_cast<uint8_t>(*arc & 0x7F));
    if (content.size() > kMaxOidBytes) return {};
  } while (Skip(text, u"."));
  return SnmpWrapTlv(content, ber::kOid);
}

CSharedBuffer SnmpBuildMessage(std::span<const CSharedBuffer> oids, std::u16string_view community) {
  CSharedBuffer bindings;
  for (const CSharedBuffer& oid : oids) {
    bindings = CSharedBuffer::ConcatData(bindings, WrapAll({oid, SnmpEncodeNull()}, ber::kSequence));
  }
  const CSharedBuffer zero = SnmpEncodeZero();  // the version, the error status and the error index
  const CSharedBuffer request = WrapAll(
      {SnmpEncodeInteger(nextRequestId++), zero, zero, SnmpWrapTlv(bindings, ber::kSequence)}, ber::kGetNextRequest);
  return WrapAll({zero, SnmpEncodeCommunity(community), request}, ber::kSequence);
}

CSharedBuffer SnmpBuildGetNext(const CSharedBuffer& oid, std::u16string_view community) {
  return SnmpBuildMessage({&oid, 1}, community);
}

std::optional<SnmpTlv> SnmpReadTlv(BerBytes input) {
  const auto extent = ReadExtent(input);
  if (!extent) return std::nullopt;
  const uint8_t tag = input[0];
  const BerBytes whole = input.first(extent->header + extent->content);
  return SnmpTlv{.tag = tag,
                 .value = tag == ber::kOid ? whole : whole.subspan(extent->header),
                 .rest = input.subspan(IsPrimitive(tag) ? whole.size() : extent->header)};
}

std::optional<SnmpValue> SnmpReadAny(BerBytes input) {
  const auto tlv = SnmpReadTlv(input);
  if (!tlv) return std::nullopt;
  return SnmpValue{tlv->value, tlv->rest};
}

std::optional<SnmpInteger> SnmpDecodeInteger(BerBytes input) {
  const auto tlv = SnmpReadTlv(input);
  if (!tlv || tlv->tag != ber::kInteger) return std::nullopt;
  uint32_t value = 0;
  for (uint8_t byte : tlv->value) value = value << 8 | byte;
  return SnmpInteger{value, tlv->rest};
}

std::optional<BerBytes> SnmpReadOid(BerBytes tlv) {
  const auto extent = ReadExtent(tlv);
  if (!extent || tlv[0] != ber::kOid) return std::nullopt;
  return tlv.subspan(extent->header, extent->content);
}

bool SnmpOidInSubtree(BerBytes oid, BerBytes prefix) {
  const auto arcs = SnmpReadOid(oid);
  const auto prefixArcs = SnmpReadOid(prefix);
  return arcs && prefixArcs && arcs->size() >= prefixArcs->size() &&
         std::ranges::equal(arcs->first(prefixArcs->size()), *prefixArcs);
}

std::optional<SnmpValue> SnmpDecodeVarBind(BerBytes message, BerBytes prefix) {
  for (auto tlv = SnmpReadTlv(message); tlv; tlv = SnmpReadTlv(tlv->rest)) {
    if (tlv->tag == ber::kOid && SnmpOidInSubtree(tlv->value, prefix)) return SnmpValue{tlv->value, tlv->rest};
  }
  return std::nullopt;
}

std::optional<SnmpBinding> SnmpDecodeMessage(BerBytes message, BerBytes prefix) {
  const auto name = SnmpDecodeVarBind(message, prefix);
  if (!name) return std::nullopt;
  const auto bound = SnmpReadAny(name->rest);
  if (!bound) return std::nullopt;
  return SnmpBinding{name->value, bound->value};
}

std::optional<SnmpInteger> SnmpReadRequestId(BerBytes message) {
  static constexpr struct {
    uint8_t firstTag, lastTag;
  } kHeader[] = {
      {ber::kSequence, ber::kSequence},        // the message
      {ber::kInteger, ber::kInteger},          // version
      {ber::kOctetString, ber::kOctetString},  // community
      {ber::kGetRequest, ber::kTrap},          // the PDU
  };
  for (const auto& field : kHeader) {
    const auto tlv = SnmpReadTlv(message);
    if (!tlv || tlv->tag < field.firstTag || tlv->tag > field.lastTag) return std::nullopt;
    message = tlv->rest;
  }
  return SnmpDecodeInteger(message);
}

int32_t SnmpGetErrorStatus(BerBytes message) {
  const auto requestId = SnmpReadRequestId(message);
  if (!requestId) return kMalformed;
  const auto status = SnmpDecodeInteger(requestId->rest);
  if (!status || (status->value == 0 && status->rest.empty())) return kMalformed;
  return static_cast<int32_t>(status->value);
}

}  // namespace ulvermon::netio
