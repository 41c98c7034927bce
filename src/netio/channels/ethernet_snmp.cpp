#include "netio/channels/ethernet_snmp.h"

#include "netio/channels/snmp_codec.h"
#include "netio/log_wrapper.h"

namespace ulvermon::netio {

Result CEthernetSNMP::Open(const _PORT_OPEN_PARAM* param, uint64_t id) {
  return OpenForProtocol(param, id, kPort, u"CEthernetSNMP::Open");
}

Result CEthernetSNMP::SendReceive(uint32_t timeout, std::u16string_view oid, CSharedBuffer* value,
                                  CSharedBuffer* foundOid) {
  constexpr std::u16string_view kWhere = u"CEthernetSNMP::SendReceive";
  const platform::Locked locked(ChannelLock());
  if (!Settings() || oid.empty()) return Result::Failure;
  const CSharedBuffer name = SnmpEncodeOid(oid);
  const CSharedBuffer request = SnmpBuildGetNext(name, Settings()->snmpCommunity);
  if (request.empty()) return Result::Failure;

  CSharedBuffer reply;
  const Result exchanged = NoteOutcome(CEthernetUDP::SendReceive(timeout, request, &reply), kWhere);
  if (exchanged != Result::Success) return exchanged;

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
