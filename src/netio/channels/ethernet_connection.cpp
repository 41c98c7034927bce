#include "netio/channels/ethernet_connection.h"

namespace ulvermon::netio {

CEthernetConnection::CEthernetConnection(IPortNotify* owner) : owner_(owner), snmp_(owner), tawl_(owner), tcp_(owner) {}

Result CEthernetConnection::Open(const _PORT_OPEN_PARAM* param, uint64_t id) {
  if (param_) return Result::Failure;
  param_ = DuplicateOpenParam(param);
  if (!param_) return Result::Failure;
  id_ = id;

  Result result = snmp_.Open(&*param_, id_);
  if (result == Result::Success) result = tawl_.Open(&*param_, id_);
  if (result == Result::Success) result = tcp_.Open(&*param_, id_, CEthernetTCP::kPort);
  if (result != Result::Success) Close();
  return result;
}

Result CEthernetConnection::Close() {
  snmp_.Close();
  tawl_.Close();
  tcp_.Close();
  FreeOpenParam(param_);
  id_ = 0;
  return Result::Success;
}

Result CEthernetConnection::Connect() { return param_ ? tcp_.Connect() : Result::Failure; }
Result CEthernetConnection::Disconnect() { return param_ ? tcp_.Disconnect() : Result::Failure; }
Result CEthernetConnection::StartReceive() { return param_ ? tcp_.StartReceive() : Result::Failure; }
Result CEthernetConnection::StopReceive() { return param_ ? tcp_.StopReceive() : Result::Failure; }
bool CEthernetConnection::IsConnected() { return param_ && tcp_.IsConnected(); }
void CEthernetConnection::StopConnection() { tcp_.StopConnection(); }
bool CEthernetConnection::ReadReceived(CSharedBuffer* out) { return param_ && tcp_.ReadReceived(out); }

Result CEthernetConnection::Send(uint32_t timeout, ByteView data, uint32_t* sent) {
  return param_ ? tcp_.Send(timeout, data, sent) : Result::Failure;
}

Result CEthernetConnection::TawlSendReceive(uint32_t timeout, uint32_t parameter, uint8_t command, ByteView data,
                                            CSharedBuffer* reply) {
  return param_ ? tawl_.SendReceive(timeout, parameter, command, data, reply) : Result::Failure;
}

Result CEthernetConnection::SnmpSendReceive(uint32_t timeout, std::u16string_view oid, CSharedBuffer* value,
                                            CSharedBuffer* foundOid) {
  return param_ ? snmp_.SendReceive(timeout, oid, value, foundOid) : Result::Failure;
}

Result CEthernetConnection::UdpSendReceive(uint16_t port, uint32_t timeout, ByteView data, CSharedBuffer* reply) {
  if (!param_) return Result::Failure;
  if (port == snmp_.GetPort()) return snmp_.CEthernetUDP::SendReceive(timeout, data, reply);
  if (port == tawl_.GetPort()) return tawl_.CEthernetUDP::SendReceive(timeout, data, reply);

  const platform::Locked locked(connectionLock_);
  CEthernetUDP channel(owner_);
  const Result opened = channel.Open(&*param_, id_, port);
  return opened == Result::Success ? channel.SendReceive(timeout, data, reply) : opened;
}

Result CEthernetConnection::Cancel() {
  snmp_.Cancel();
  tawl_.Cancel();
  return Result::Success;
}

}  // namespace ulvermon::netio
