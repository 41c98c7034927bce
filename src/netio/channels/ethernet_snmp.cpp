#include "netio/channels/ethernet_snmp.h"

#include "netio/channels/snmp_codec.h"
#include "netio/log_wrapper.h"
#include "platform/clock.h"

namespace ulvermon::netio {
namespace {

// A reply that came too late for an earlier request. One whose header cannot be read is taken for ours, and refused.
bool AnswersAnotherRequest(BerBytes reply, uint32_t requestId) {
  const auto replyId = SnmpReadRequestId(reply);
  return replyId && replyId->value != requestId;
}

}  // namespace

Result CEthernetSNMP::Open(const _PORT_OPEN_PARAM* param, uint64_t id) {
  return OpenForProtocol(param, id, kPort, u"CEthernetSNMP::Open");
}

Result CEthernetSNMP::SendReceive(uint32_t timeout, std::u16string_view oid, CSharedBuffer* value,
                                  CSharedBuffer* foundOid) {
  constexpr std::u16string_view kWhere = u"CEthernetSNMP::SendReceive";
  const platform::Locked locked(ChannelLock());
  if (!Settings() || oid.empty()) return Result::Failure;
  timeout = ResolveTimeout(timeout);
  const CSharedBuffer name = SnmpEncodeOid(oid);
  const CSharedBuffer request = SnmpBuildGetNext(name, Settings()->snmpCommunity);
  const auto requestId = SnmpReadRequestId(request);
  if (!requestId) return Result::Failure;

  const Deadline deadline = platform::DeadlineIn(timeout);
  CSharedBuffer reply;
  Result exchanged = CEthernetUDP::SendReceive(timeout, request, &reply);
  while (exchanged == Result::Success && AnswersAnotherRequest(reply, requestId->value)) {
    exchanged = ReceivePacket(deadline.Remaining(platform::Ticks()), &reply);
  }
  if (NoteOutcome(exchanged, kWhere) != Result::Success) return exchanged;

  const auto binding = SnmpDecodeMessage(reply, name);
  if (!binding) return Result::Refused;
  if (SnmpGetErrorStatus(reply) != 0) {
    NetLog().ErrorLog(Id(), kWhere, u"ErrorIndex : %s", oid);
    return Result::Refused;
  }
  if (value) *value = CSharedBuffer::Create(binding->value);
  if (foundOid) *foundOid = CSharedBuffer::Create(binding->oid);
  return Result::Success;
}

}  // namespace ulvermon::netio
