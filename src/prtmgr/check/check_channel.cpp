#include "prtmgr/check/check_channel.h"

#include <utility>

#include "prtmgr/send_receive.h"

namespace ulvermon {

bool CheckChannel::Send(ByteView command, uint32_t timeout) const {
  return SendReceive(command, 0, 0, timeout).written == command.size();
}

Bytes CheckChannel::Ask(ByteView request, uint32_t replyId, size_t replySize, uint32_t timeout) const {
  return SendReceive(request, replyId, replySize, timeout).reply;
}

CCallbackRegistration CheckChannel::Listen(std::vector<uint32_t> eventIds,
                                           CCallbackRegistration::Handler handler) const {
  return {context_, std::move(eventIds), std::move(handler), callback_mode::kDeviceCheck};
}

bool CheckChannel::Pause(uint32_t ms) const { return !platform::WaitAny({&stop_, &context_.Closing()}, ms); }

bool CheckChannel::Await(const platform::Event& event, uint32_t timeout) const {
  return platform::WaitAny({&event, &stop_, &context_.Closing()}, timeout) == 0u;
}

CheckChannel::Exchange CheckChannel::SendReceive(ByteView data, uint32_t replyId, size_t replySize,
                                                 uint32_t timeout) const {
  if (Stopped()) return {};
  Bytes reply(replySize);
  const auto outcome = PrtMgrSendReceive(context_, sendEngine_,
                                         {.data = data,
                                          .timeoutMs = timeout,
                                          .mode = SendMode::Exchange,
                                          .replyId = replyId,
                                          .reply = reply,
                                          .stop = &stop_});
  reply.resize(outcome.replyLength);
  return {outcome.written, std::move(reply)};
}

}  // namespace ulvermon
