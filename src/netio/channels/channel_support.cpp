#include "netio/channels/channel_support.h"

#include <iterator>
#include <utility>

#include "netio/log_wrapper.h"
#include "platform/code_page.h"

namespace ulvermon::netio {

using platform::SocketError;

std::optional<platform::Ipv4Address> ParsePrinterAddress(std::u16string_view text, uint64_t id,
                                                         std::u16string_view where) {
  const auto address = platform::ParseIpv4Address(platform::ToAnsi(text));
  if (!address)
    NetLog().APILog(id, u"inet_addr", kCallFailed, platform::LastSocketError(), where, {LogItem::Text(text)});
  return address;
}

SocketError OpenSocket(platform::Socket& socket, platform::SocketType type, uint64_t id, std::u16string_view where) {
  const SocketError error = socket.Open(type);
  if (error != 0) NetLog().APILog(id, u"socket", kCallFailed, error, where);
  return error;
}

SocketError SetSocketOption(platform::Socket& socket, platform::SocketOption option, int32_t value, uint64_t id,
                            std::u16string_view where) {
  const SocketError error = socket.SetOption(option, value);
  if (error != 0) {
    NetLog().APILog(id, u"setsockopt", kCallFailed, error, where,
                    {LogItem::Id(socket.Id()), LogItem::Number(option.level), LogItem::Number(option.name)});
  }
  return error;
}

void NotifySocketError(IPortNotify* owner, SocketError code) {
  const uint32_t value[] = {0, code};
  if (owner) owner->Notify(PORT_EVENT_SOCKET_ERROR, std::size(value), value, {});
}

bool ErrorMemory::LogIfNew(const platform::SocketResult& failure, uint64_t id, const platform::Socket& socket,
                           ByteView data) {
  if (std::exchange(last_, failure.error) == failure.error) return false;
  const LogItem socketItem = LogItem::Id(socket.Id());
  if (failure.status == platform::SocketStatus::WaitFailed) {
    NetLog().APILog(id, u"select", kCallFailed, failure.error, where_, {socketItem});
  } else {
    NetLog().APILog(id, call_, kCallFailed, failure.error, where_,
                    {socketItem, LogItem::Address(data.data()), LogItem::Number64(data.size())});
  }
  return true;
}

}  // namespace ulvermon::netio
