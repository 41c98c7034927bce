#include "netio/channels/ethernet_tawl.h"

#include <string_view>

#include "netio/log_wrapper.h"
#include "platform/clock.h"

namespace ulvermon::netio {
namespace {

constexpr std::string_view kMagic = "VORAN";
constexpr size_t kCommandOffset = 5;
constexpr size_t kParameterOffset = 6;
constexpr size_t kResultOffset = 10;
constexpr size_t kLengthOffset = 12;
constexpr size_t kHeaderSize = 14;
constexpr size_t kMaxPacketSize = 512;

constexpr int kToLowerCase = 0x20;
constexpr uint16_t kFirstQueryError = 0xF000;
constexpr uint16_t kFirstControlError = 0x1000;

constexpr std::u16string_view kSendReceive = u"CEthernetTawl::SendReceive";
constexpr std::u16string_view kExtract = u"CEthernetTawl::TawlExtract";

}  // namespace

Result CEthernetTawl::Open(const _PORT_OPEN_PARAM* param, uint64_t id) {
  return OpenForProtocol(param, id, kPort, u"CEthernetTawl::Open");
}

Result CEthernetTawl::SendReceive(uint32_t timeout, uint32_t parameter, uint8_t command, ByteView data,
                                  CSharedBuffer* reply) {
  const platform::Locked locked(ChannelLock());
  if (!Settings()) return Result::Failure;
  timeout = ResolveTimeout(timeout);
  const TawlPacket request{.command = command, .parameter = parameter, .data = data};
  const CSharedBuffer packet = BuildPacket(request);
  if (packet.empty()) return Result::Failure;

  const Deadline deadline = platform::DeadlineIn(timeout);
  CSharedBuffer datagram;
  Result result = CEthernetUDP::SendReceive(timeout, packet, reply ? &datagram : nullptr);
  if (result == Result::Success && !reply) return result;
  for (; result == Result::Success; result = ReceivePacket(deadline.Remaining(platform::Ticks()), &datagram)) {
    const auto answer = MatchReply(request, datagram);
    if (!answer) continue;
    *reply = CSharedBuffer::Create(answer->data);
    result = CheckResult(request, *answer);
    break;
  }
  return NoteOutcome(result, kSendReceive);
}

CSharedBuffer CEthernetTawl::BuildPacket(const TawlPacket& packet) {
  const ByteView data = Slice(packet.data, 0, kMaxPacketSize - kHeaderSize);
  Bytes header = ToBytes(AsBytes(kMagic));
  AppendBigEndian(header, packet.command);
  AppendBigEndian(header, packet.parameter);
  AppendBigEndian(header, packet.result);
  AppendBigEndian(header, static_cast<uint16_t>(data.size()));
  return CSharedBuffer::ConcatData(header, data);
}

std::optional<TawlPacket> CEthernetTawl::TawlExtract(uint32_t expectedParameter, ByteView datagram) const {
  if (datagram.size() < kHeaderSize || datagram.size() > kMaxPacketSize) {
    NetLog().ErrorLog(Id(), kExtract, u"Bad Format:size %x %x", expectedParameter, datagram.size());
    return std::nullopt;
  }
  if (!AsChars(datagram).starts_with(kMagic)) {
    NetLog().ErrorLog(Id(), kExtract, u"Bad Format:header %x", expectedParameter);
    return std::nullopt;
  }
  const size_t length = *ReadBigEndian<uint16_t>(datagram, kLengthOffset);
  if (kHeaderSize + length > datagram.size()) {
    NetLog().ErrorLog(Id(), kExtract, u"Bad Format:data Size %x %x", expectedParameter, kHeaderSize + length);
    return std::nullopt;
  }
  return TawlPacket{.command = datagram[kCommandOffset],
                    .parameter = *ReadBigEndian<uint32_t>(datagram, kParameterOffset),
                    .result = *ReadBigEndian<uint16_t>(datagram, kResultOffset),
                    .data = Slice(datagram, kHeaderSize, length)};
}

std::optional<TawlPacket> CEthernetTawl::MatchReply(const TawlPacket& request, ByteView datagram) const {
  const auto reply = TawlExtract(request.parameter, datagram);
  if (!reply) return std::nullopt;
  if (reply->parameter == request.parameter && reply->command == request.command + kToLowerCase) return reply;
  NetLog().ErrorLog(Id(), kSendReceive, u"Bad Format:%x %x %x", request.parameter, reply->parameter, reply->command);
  return std::nullopt;
}

Result CEthernetTawl::CheckResult(const TawlPacket& request, const TawlPacket& reply) const {
  if (reply.result < (request.command == kTawlQuery ? kFirstQueryError : kFirstControlError)) return Result::Success;
  NetLog().InfoLog(Id(), kSendReceive, u"Result Error:%x %x", reply.parameter, reply.result);
  return Result::Refused;
}

}  // namespace ulvermon::netio
