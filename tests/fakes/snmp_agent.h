#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string_view>
#include <vector>

#include "base/bytes.h"

// The agent's side of an SNMPv1 GetNext. It shares no code with the monitor's client, so that each checks the other.
namespace ulvermon::fakes {

using Oid = std::vector<uint32_t>;

struct SnmpObject {
  uint8_t tag;
  Bytes content;
};

using Mib = std::map<Oid, SnmpObject>;

// Nothing for another community, and for anything but a well-formed GetNextRequest with one binding.
std::optional<Bytes> AnswerGetNext(ByteView request, std::string_view community, const Mib& mib);

}  // namespace ulvermon::fakes
