/*
 * Sends one block and, unless it joins an open job, blocks until the send has ended and any
 * awaited reply has come. A listener is registered before the send starts, the engine then runs
 * the send under a key, and AwaitSend waits on both and takes the record out again. Closing the
 * context or the request's stop event ends the waits early.
 */
#include "prtmgr/send_receive.h"

#include <optional>
#include <vector>

#include "base/auto_status.h"
#include "base/power_report.h"
#include "platform/clock.h"
#include "platform/thread.h"
#include "ports/port_monitor.h"
#include "prtmgr/callback_registration.h"
#include "prtmgr/event_ids.h"
#include "prtmgr/ioctl.h"
#include "prtmgr/port_context.h"
#include "prtmgr/send/send_event.h"

namespace ulvermon {
namespace {

using namespace prtmgr_result;

constexpr uint32_t kDefaultTimeoutMs = 150'000;
constexpr uint32_t kReadinessPollMs = 200;

// Copies the awaited reply into the caller's buffer. The undecoded form of a response is complete only when the decoded
// one has followed it, as that is all that comes when decoding changes nothing.
class ReplyListener {
 public:
  ReplyListener(const CPortContext& context, const SendRequest& request) {
    const uint32_t lastId = request.replyId & ~event_id::kUndecoded;
    std::vector<uint32_t> ids{request.replyId};
    if (lastId != request.replyId) ids.push_back(lastId);
    // Holds `this` and a reference to the request, so both must outlive the registration. For a
    // decoded reply id, one event both fills the buffer and sets the signal.
    const auto onEvent = [this, &request, lastId](uint32_t eventId, ByteView data) {
      if (eventId == request.replyId) copied_ = static_cast<uint32_t>(CopyBytes(request.reply, data));
      if (eventId == lastId) arrived_.Set();
    };
    registration_.emplace(context, ids, onEvent, request.mode == SendMode::Exchange ? callback_mode::kDeviceCheck : 0);
  }

  const platform::Event& Arrived() const { return arrived_; }

  // Stops listening, and tells how many bytes the buffer holds.
  uint32_t Finish() {
    registration_.reset();
    return copied_;
  }

 private:
  platform::Event arrived_;
  uint32_t copied_ = 0;
  // Declared last so that it is destroyed first, before the event and the count that its callback
  // writes to.
  std::optional<CCallbackRegistration> registration_;
};

const platform::Event& StopSignal(const CPortContext& context, const SendRequest& request) {
  return request.stop ? *request.stop : context.Closing();
}

bool IsReady(CPortContext& context) {
  // A state that cannot be read counts as not ready.
  const AutoStatus status = QueryAutoStatus(context).value_or(AutoStatus(asb::kErrors));
  const PowerState power{QueryPower(context).value_or(power_report::kPowerOff)};
  return !status.HasAny(asb::kErrors) && HasPower(power);
}

// Readiness is tested before the deadline, once per poll. With quick queries, a time-out of 500 ms
// gives up at about 600, after the tests at 0, 200, 400 and 600.
bool WaitUntilReady(CPortContext& context, const SendRequest& request, uint32_t timeoutMs) {
  const Deadline deadline = platform::DeadlineIn(timeoutMs);
  while (!IsReady(context)) {
    if (deadline.Reached(platform::Ticks())) return false;
    if (platform::WaitAny({&context.Closing(), &StopSignal(context, request)}, kReadinessPollMs)) return false;
  }
  return true;
}

// Waits for the synchronous send `key` and for its reply, within one time-out for both, and forgets the send.
SendReceiveResult AwaitSend(CPortContext& context, CSendEvent& engine, const SendRequest& request, uint32_t key,
                            uint32_t timeoutMs, const ReplyListener* reply) {
  const Deadline deadline = platform::DeadlineIn(timeoutMs);
  const auto await = [&](const platform::Event& event) {
    const uint32_t left = deadline.Remaining(platform::Ticks());
    // Index 0 is the awaited event; a close, a stop or a time-out all count as failure.
    return platform::WaitAny({&event, &context.Closing(), &StopSignal(context, request)}, left) == 0u;
  };
  const auto ended = engine.EndSignal(key);
  // The reply gets what the send has left over: of 1000 ms, a send that takes 700 leaves it 300.
  const bool inTime = (!ended || await(*ended)) && (!reply || await(reply->Arrived()));
  if (!inTime) engine.CancelSending(key);

  const auto sent = engine.RemoveRecord(key);
  if (inTime && sent.complete) return {kOk, sent.written};
  // A port error takes precedence; kNotReady also covers a send that went out whole but whose
  // reply came too late.
  return {sent.writeResult != 0 ? sent.writeResult : kNotReady, sent.written};
}

}  // namespace

SendReceiveResult PrtMgrSendReceive(CPortContext& context, CSendEvent& engine, const SendRequest& request) {
  const bool jobOpen = engine.GetSendState() == SendState::Job;
  // Outside a job the thread id is the key, which keeps sends from different threads apart.
  const uint32_t key = jobOpen ? engine.GetCurrentJobId() : platform::CurrentThreadId();

  const bool whenReady = request.mode == SendMode::WhenReady;
  // AwaitSend starts a deadline of its own, so by default a call can wait 150 seconds for
  // readiness and 150 more for the send.
  const uint32_t timeoutMs = whenReady && request.timeoutMs == 0 ? kDefaultTimeoutMs : request.timeoutMs;
  if (whenReady && !jobOpen && !context.Port().IsExchanging() && !WaitUntilReady(context, request, timeoutMs)) {
    return {kNotReady};
  }

  std::optional<ReplyListener> reply;
  // Has to listen before Start, or a quick reply could arrive unheard.
  if (!jobOpen && request.replyId != 0 && !request.reply.empty()) reply.emplace(context, request);

  const InJob inJob = request.mode == SendMode::WhenReady ? InJob::Join : InJob::BetweenPages;
  const auto start = engine.Start(key, request.data, inJob);
  if (start.result != kOk) return {kSendRefused};
  if (start.joinedJob) return {kOk, static_cast<uint32_t>(request.data.size())};

  SendReceiveResult result = AwaitSend(context, engine, request, key, timeoutMs, reply ? &*reply : nullptr);
  // Filled in after a failure too, so a length above 0 does not mean success.
  if (reply) result.replyLength = reply->Finish();
  return result;
}

}  // namespace ulvermon
