#include "netio/channels/snmp_codec.h"

#include <gtest/gtest.h>

#include <string>

#include "base/bytes.h"

namespace ulvermon::netio {
namespace {

Bytes Hex(std::string_view text) {
  Bytes bytes;
  for (size_t at = 0; at < text.size(); at += 3) {
    bytes.push_back(static_cast<uint8_t>(std::stoi(std::string(text.substr(at, 2)), nullptr, 16)));
  }
  return bytes;
}

// A response that binds 1.3.6.1.0 to "hi".
constexpr std::string_view kResponse =
    "30 1F 02 01 00 04 01 63 A2 17 02 01 07 02 01 00 02 01 00 30 0C 30 0A 06 04 2B 06 01 00 04 02 68 69";
constexpr size_t kPduTag = 8, kErrorStatus = 15;

TEST(SnmpCodec, EncodesIntegersAndLengthsInTheFewestBytes) {
  const std::pair<uint32_t, const char*> integers[] = {{0, "02 01 00"},
                                                       {127, "02 01 7F"},
                                                       {128, "02 02 00 80"},
                                                       {32768, "02 03 00 80 00"},
                                                       {0x800000, "02 04 00 80 00 00"}};
  for (const auto& [value, encoded] : integers) {
    EXPECT_EQ(ToBytes(SnmpEncodeInteger(value)), Hex(encoded));
    EXPECT_EQ(SnmpDecodeInteger(Hex(encoded)).value().value, value);
  }

  const std::pair<size_t, const char*> lengths[] = {{0, "04 00"},      {127, "04 7F"},       {128, "04 81 80"},
                                                    {255, "04 81 FF"}, {300, "04 82 01 2C"}, {65535, "04 82 FF FF"}};
  for (const auto& [length, header] : lengths) {
    const CSharedBuffer tlv = SnmpWrapTlv(Bytes(length), ber::kOctetString);
    EXPECT_EQ(ToBytes(tlv.Bytes().first(tlv.size() - length)), Hex(header));
    EXPECT_EQ(SnmpReadAny(tlv).value().value.size(), length);
  }
  EXPECT_TRUE(SnmpWrapTlv(Bytes(65536), ber::kOctetString).empty());
}

TEST(SnmpCodec, EncodesIdentifiers) {
  const std::pair<const char16_t*, const char*> cases[] = {
      {u"1.3.6.1.2.1.1.1", "06 07 2B 06 01 02 01 01 01"},
      {u"2B.6.1.2.1.1.1", "06 07 2B 06 01 02 01 01 01"},
      {u"1.3.300.16383", "06 05 2B 82 2C FF 7F"},
      {u"2.5..7x.9", "06 04 02 05 00 07"},
      {u"1.3.16384", ""},
      {u"1.3.4294967297", ""},
  };
  for (const auto& [text, encoded] : cases) EXPECT_EQ(ToBytes(SnmpEncodeOid(text)), Hex(encoded)) << encoded;

  std::u16string longest = u"1.3";
  for (int arc = 0; arc < 1020; ++arc) longest += u".1";
  EXPECT_EQ(SnmpEncodeOid(longest).size(), 4u + 1021);
  EXPECT_TRUE(SnmpEncodeOid(longest + u".1").empty());
}

TEST(SnmpCodec, BuildsRequestsWithRisingIds) {
  const auto takeId = [] {
    const CSharedBuffer request = SnmpBuildGetNext(SnmpEncodeOid(u"1.3.6"), u"c");
    return SnmpDecodeInteger(request.Bytes().subspan(10)).value().value;
  };
  // Past 127, so that the id takes two bytes whichever tests have run before.
  uint32_t id = takeId();
  while (id < 0x7F) id = takeId();
  ASSERT_LT(id, 0x7FFFu);

  Bytes expected = Hex("30 1D 02 01 00 04 02 C3 A9 A1 14 02 02");
  AppendBigEndian(expected, static_cast<uint16_t>(id + 1));
  Append(expected, Hex("02 01 00 02 01 00 30 08 30 06 06 02 2B 06 05 00"));
  EXPECT_EQ(ToBytes(SnmpBuildGetNext(SnmpEncodeOid(u"1.3.6"), u"\u00E9")), expected);
}

TEST(SnmpCodec, FindsOnlyABindingUnderThePrefix) {
  const Bytes response = Hex(kResponse);
  const auto binding = SnmpDecodeMessage(response, SnmpEncodeOid(u"1.3.6.1"));
  ASSERT_TRUE(binding);
  EXPECT_EQ(AsChars(binding->value), "hi");
  EXPECT_EQ(ToBytes(binding->oid), Hex("06 04 2B 06 01 00"));

  for (const char16_t* prefix : {u"1.3.6.2", u"1.3.6.1.0.0", u"1.3.16384"}) {
    EXPECT_FALSE(SnmpDecodeMessage(response, SnmpEncodeOid(prefix)));
  }
  for (size_t size = 0; size < response.size(); ++size) {
    EXPECT_FALSE(SnmpDecodeMessage(ToBytes(Slice(response, 0, size)), SnmpEncodeOid(u"1.3.6.1"))) << size;
  }
  // A value one byte short is not made up to its length.
  EXPECT_FALSE(SnmpDecodeMessage(Hex("06 02 2B 06 04 02 68"), SnmpEncodeOid(u"1.3.6")));
}

TEST(SnmpCodec, ReadsTheErrorStatusBehindASoundHeader) {
  const struct {
    size_t offset;
    uint8_t byte;
    int32_t status;
  } cases[] = {{kErrorStatus, 0, 0}, {kErrorStatus, 2, 2}, {kPduTag, 0xA4, 0},
               {kPduTag, 0xA5, -1},  {0, 0x31, -1},        {kErrorStatus - 2, 0x04, -1}};
  for (const auto& [offset, byte, status] : cases) {
    Bytes response = Hex(kResponse);
    response[offset] = byte;
    EXPECT_EQ(SnmpGetErrorStatus(response), status) << offset;
  }
  EXPECT_EQ(SnmpGetErrorStatus(Hex("30 0E 02 01 00 04 01 63 A2 06 02 01 07 02 01 00")), -1);
}

TEST(SnmpCodec, ALengthThatOverflowsIsAFailure) {
  for (const char* tlv : {"06 85 01 00 00 00 01 2B", "06 89 01 00 00 00 00 00 00 00 01 2B",
                          "06 88 FF FF FF FF FF FF FF FF 2B", "06 84 FF FF FF FC 2B", "06 FF 00"}) {
    EXPECT_FALSE(SnmpReadTlv(Hex(tlv))) << tlv;
    EXPECT_FALSE(SnmpReadOid(Hex(tlv))) << tlv;
  }
  EXPECT_TRUE(SnmpReadOid(Hex("06 84 00 00 00 01 2B")));
}

}  // namespace
}  // namespace ulvermon::netio
