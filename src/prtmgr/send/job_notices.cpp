#include "prtmgr/send/job_notices.h"

#include <new>

#include "base/control_codes.h"
#include "logging/log.h"
#include "prtmgr/callback_registry.h"
#include "prtmgr/port_context.h"

namespace ulvermon {

bool JobNotices::Start() {
  return thread_.Running() || thread_.Start("job notices", [this] { DeliveryThread(); });
}

void JobNotices::NoticeCommandAsync(uint32_t kind, uint32_t jobId) {
  const CLogFrontUser logUser;
  const uint64_t handle = context_.HandleNumber();
  WriteLog(kLogDetail, u"--,%X,,NoticeCommandAsync,SendEvent,Callback,%d,%08x", handle, jobId, kind);
  {
    const platform::Locked locked(lock_);
    drained_.Reset();
    queue_.Push({.kind = kind,
                 .jobId = jobId,
                 .awaitsPrinter = kind == job_notice::kAllWritten,
                 .stillSending = kind == job_notice::kDataComplete});
  }
  WriteLog(kLogDetail, u"--,%X,,NoticeCommandAsync,SendEvent,EventSignal,%d,%08x", handle, jobId, kind);
  WriteLog(kLogDetail, u"--,%X,,NoticeCommandAsync,SendEvent,FunctionEnd,%d,%08x", handle, jobId, kind);
}

void JobNotices::DeliveryThread() {
  while (platform::WaitAny({&thread_.StopSignal(), &queue_.Queued()}) == 1u) {
    if (const auto notice = queue_.Take()) NoticeCallBack(*notice);
    const platform::Locked locked(lock_);
    if (queue_.Empty()) drained_.Set();
  }
}

void JobNotices::NoticeCallBack(const Notice& notice) {
  const CLogFrontUser logUser;
  WriteLog(kLogDetail, u"--,,,NoticeCallBack,::SetEvent");
  try {
    context_.Registry().Notify(PHE_COMMAND_ASYNC, ImageOf(notice), context_.HandleNumber());
  } catch (const std::bad_alloc&) {
    // This notice is lost; the ones behind it need not be.
  }
  WriteLog(kLogDetail, u"--,,,NoticeCallBack,FunctionEnd");
}

}  // namespace ulvermon
