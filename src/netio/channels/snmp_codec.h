#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "netio/shared_buffer.h"

// The part of BER and SNMPv1 that one GetNext exchange needs. An encoder reports a failure as the empty buffer. A
// reader takes any bytes at all, and what it returns points into them.
namespace ulvermon::netio {

using BerBytes = std::span<const uint8_t>;

namespace ber {
inline constexpr uint8_t kInteger = 0x02;
inline constexpr uint8_t kOctetString = 0x04;
inline constexpr uint8_t kNull = 0x05;
inline constexpr uint8_t kOid = 0x06;
inline constexpr uint8_t kSequence = 0x30;
inline constexpr uint8_t kIpAddress = 0x40;
inline constexpr uint8_t kTimeTicks = 0x43;
inline constexpr uint8_t kGetRequest = 0xA0;
inline constexpr uint8_t kGetNextRequest = 0xA1;
inline constexpr uint8_t kGetResponse = 0xA2;
inline constexpr uint8_t kTrap = 0xA4;
}  // namespace ber

// Fails for more than 65535 bytes of content.
CSharedBuffer SnmpWrapTlv(BerBytes content, uint8_t tag);
CSharedBuffer SnmpPrepend(BerBytes bytes, BerBytes buffer);

CSharedBuffer SnmpEncodeInteger(uint32_t value);
CSharedBuffer SnmpEncodeZero();
CSharedBuffer SnmpEncodeNull();
// In UTF-8, cut to 1023 bytes.
CSharedBuffer SnmpEncodeCommunity(std::u16string_view community);
// Dotted text that begins with "1.3." or "2B.". Fails for an arc above 16383 and for more than 1021 encoded bytes.
CSharedBuffer SnmpEncodeOid(std::u16string_view text);

// A GetNextRequest for encoded identifiers. Every message of the process takes the next request id.
CSharedBuffer SnmpBuildMessage(std::span<const CSharedBuffer> oids, std::u16string_view community);
CSharedBuffer SnmpBuildGetNext(const CSharedBuffer& oid, std::u16string_view community);

struct SnmpTlv {
  uint8_t tag;
  BerBytes value;  // the content; for an identifier the whole TLV
  BerBytes rest;   // where the walk goes on
};

struct SnmpValue {
  BerBytes value;
  BerBytes rest;
};

struct SnmpInteger {
  uint32_t value;
  BerBytes rest;
};

struct SnmpBinding {
  BerBytes oid;  // the whole TLV
  BerBytes value;
};

// One step of a flat walk: over a primitive TLV, into any other.
std::optional<SnmpTlv> SnmpReadTlv(BerBytes input);
std::optional<SnmpValue> SnmpReadAny(BerBytes input);
std::optional<SnmpInteger> SnmpDecodeInteger(BerBytes input);
// The content of an identifier TLV.
std::optional<BerBytes> SnmpReadOid(BerBytes tlv);
bool SnmpOidInSubtree(BerBytes oid, BerBytes prefix);

// The first identifier under the prefix; the rest begins with the value bound to it.
std::optional<SnmpValue> SnmpDecodeVarBind(BerBytes message, BerBytes prefix);
std::optional<SnmpBinding> SnmpDecodeMessage(BerBytes message, BerBytes prefix);
// The request id of a message, and the rest of its PDU; nothing when the header before it is malformed.
std::optional<SnmpInteger> SnmpReadRequestId(BerBytes message);
// The message's error status, or -1 when its header is malformed.
int32_t SnmpGetErrorStatus(BerBytes message);

}  // namespace ulvermon::netio
