#include "monitor/jobs/document_flow.h"

#include <utility>

#include "base/error_codes.h"
#include "base/power_report.h"
#include "base/scope_exit.h"
#include "logging/log.h"
#include "platform/last_error.h"

namespace ulvermon {
namespace {

using platform::Locked;

constexpr uint32_t kDeviceRetryInterval = 1000;
constexpr uint32_t kAsyncRetryInterval = 200;

constexpr uint32_t kStateInitializingBits = 0x3;
constexpr uint32_t kStateUnusableBit = 0x4;

Failure RefuseClosed(const JobRequest& job) { return RefuseJob(job, u"port monitor not opened", error::kPortNotSet); }

}  // namespace

Failure RefuseJob(const JobRequest& job, std::u16string_view reason, uint32_t error) {
  WriteLog(kLogFailure, u"-- CDeviceManager::StartDocPort(%s, %d) %s", Verbatim(job.printerName), job.id, reason);
  return error;
}

Failure DocumentFlow::StartDocPort(const JobRequest& request) {
  if (request.printerName == nullptr) return error::kInvalidParameter;
  platform::SpoolerIdentity asSpooler;
  auto printer = platform::Printer::Open(request.printerName, platform::PrinterAccess::All);
  if (!printer) return RefuseJob(request, u"cannot open printer", error::kPrinterNotFound);
  JobRecord job{.id = request.id, .printer = std::move(*printer)};

  if (const Failure failure = WaitUntilReady(request, job)) return failure;
  if (const Failure failure = LockPort(request, job)) return failure;
  link_.ReportJobState(JobState::Started);

  const Locked locked(jobs_.jobLock());
  ScopeExit releasePort([this] {
    link_.ReportJobState(JobState::Failed);
    link_.UnlockPort();
  });
  if (const Failure failure = MakeRoom(request)) return failure;
  if (const Failure failure = StartAsyncMode(request, job)) return failure;
  if (const Failure failure = StartDocumentBelow(request)) return failure;
  if (const Failure failure = ReturnToClient(request, asSpooler)) return failure;
  link_.SetWaitInsertion();

  releasePort.Dismiss();  // the lock is the job's from here on
  jobs_.BeginCurrentJob(std::move(job));
  return std::nullopt;
}

// A device that does not answer counts as ready.
bool DocumentFlow::IsDeviceReady() {
  const uint32_t power = link_.ReadPower().value_or(0);
  const uint32_t state = link_.ReadState(PH_GET_DEVICE_STATE).value_or(0);
  return !power_report::MeansNotReady(power) && (state & kStateInitializingBits) != kStateInitializingBits &&
         (state & kStateUnusableBit) == 0 && status_.statusWord() != platform::printer_status::kInitializing;
}

Failure DocumentFlow::WaitUntilReady(const JobRequest& request, const JobRecord& job) {
  while (!IsDeviceReady()) {
    if (IsRemoved(job.GetJobStatus())) {
      return RefuseJob(request, u"print job deleted while waiting for initialize", error::kPrintCancelled);
    }
    if (closing_.Wait(kDeviceRetryInterval)) return RefuseClosed(request);
  }
  return std::nullopt;
}

// The request itself does the waiting, so it is repeated at once.
Failure DocumentFlow::LockPort(const JobRequest& request, const JobRecord& job) {
  while (!link_.LockPort()) {
    const uint32_t cause = platform::LastError();
    if (cause != error::kTimeout) return RefuseJob(request, Format(u"port lock error %d", cause), cause);
    if (IsRemoved(job.GetJobStatus())) {
      return RefuseJob(request, u"print job deleted while waiting for lock", error::kPrintCancelled);
    }
    if (closing_.IsSet()) return RefuseClosed(request);
  }
  return std::nullopt;
}

Failure DocumentFlow::MakeRoom(const JobRequest& request) {
  while (jobs_.Holds(request.id)) {
    WriteLog(kLogFailure, u"-- CDeviceManager::StartDocPort(%s, %d) StartDocPort with preexisting job",
             Verbatim(request.printerName), request.id);
    jobs_.DropJob(request.id);
  }
  if (!jobs_.currentJob().Held()) return std::nullopt;
  return RefuseJob(request, u"StartDocPort with EndDocPort pending", error::kPrintMonitorInUse);
}

Failure DocumentFlow::StartAsyncMode(const JobRequest& request, const JobRecord& job) {
  while (!link_.SendCommand({PH_COMMAND_ASYNC_START, request.id})) {
    const uint32_t cause = platform::LastError();
    if (!link_.MeansNotReadyYet(cause)) {
      return RefuseJob(request, Format(u"unable to start ASYNC mode %08x", cause), cause);
    }
    if (IsRemoved(job.GetJobStatus())) {
      return RefuseJob(request, u"print job deleted while waiting fo ASYNC mode", error::kPrintCancelled);
    }
    {
      const platform::Unlocked unlocked(jobs_.jobLock());
      if (closing_.Wait(kAsyncRetryInterval)) return RefuseClosed(request);
    }
    if (const Failure failure = MakeRoom(request)) return failure;
  }
  return std::nullopt;
}

Failure DocumentFlow::StartDocumentBelow(const JobRequest& request) {
  if (link_.StartDocument(request)) return std::nullopt;
  return RefuseJob(request, u"port monitor start doc failure", platform::LastError());
}

// The job goes on as its client. A thread that cannot go back to it withdraws the job as one without data would be,
// since the spooler ends no document that did not start.
Failure DocumentFlow::ReturnToClient(const JobRequest& request, platform::SpoolerIdentity& asSpooler) {
  if (asSpooler.Restore()) return std::nullopt;
  const uint32_t cause = platform::LastError();
  link_.EndDocument();
  link_.SendCommand({PH_COMMAND_ASYNC_ABORT, request.id});
  return RefuseJob(request, u"cannot go back to the client", cause);
}

Failure DocumentFlow::WritePort(ByteView data, uint32_t& written) {
  written = 0;
  if (data.empty()) return std::nullopt;

  uint32_t jobId = 0;
  uint32_t leadSize = 0;
  {
    const Locked locked(jobs_.jobLock());
    JobRecord& job = jobs_.currentJob();
    jobId = job.id;
    if (!std::exchange(job.dataWritten, true) && data.front() == kPageMark) {
      job.resendFlag = link_.SendCommand({PH_COMMAND_ASYNC_LEAD});
      leadSize = 1;
    }
  }

  if (link_.Write(data.subspan(leadSize), written)) {
    written += leadSize;
    return std::nullopt;
  }
  const uint32_t cause = platform::LastError();
  jobs_.HandlePrintError(jobId);
  return cause;
}

Failure DocumentFlow::EndDocPort() {
  const Locked locked(jobs_.jobLock());
  link_.EndDocument();
  if (!jobs_.currentJob().Held()) return error::kPrintCancelled;
  const uint32_t jobId = jobs_.currentJob().id;

  if (!jobs_.currentJob().dataWritten) {
    link_.SendCommand({PH_COMMAND_ASYNC_ABORT, jobId});
    jobs_.ClosePrintJob(jobId, true);
    return std::nullopt;
  }

  if (!jobs_.AwaitTurnToEnd()) return error::kPrintCancelled;
  if (link_.SendCommand({PH_COMMAND_ASYNC_EOP, jobId})) {
    jobs_.MoveCurrentToEnding();
    return std::nullopt;
  }
  const uint32_t cause = platform::LastError();
  WriteLog(kLogFailure, u"-- CDeviceManager::EndDocPort(%d) Failed to send PH_COMMAND_ASYNC_EOP(%d)", cause, jobId);
  jobs_.AbortCurrentJob();
  return cause;
}

}  // namespace ulvermon
