#include "prtmgr/send/send_event.h"

#include <utility>
#include <vector>

#include "base/power_report.h"
#include "base/scope_exit.h"
#include "logging/log.h"
#include "ports/port_monitor.h"
#include "prtmgr/event_ids.h"
#include "prtmgr/ioctl.h"
#include "prtmgr/port_context.h"
#include "prtmgr/printer_commands.h"
#include "prtmgr/send/status_severity.h"

namespace ulvermon {
namespace {

using platform::Locked;

constexpr uint32_t kEmptyJobEndMs = 5000;
constexpr uint32_t kNullSendLockMs = 100;
constexpr uint32_t kNullSendWriteMs = 1000;

}  // namespace

CSendEvent::CSendEvent(CPortContext& context, CStatusEventManager& statusEvents)
    : context_(context), queue_(context, statusEvents) {}

CSendEvent::~CSendEvent() { Shutdown(); }

void CSendEvent::WatchErrors() {
  errorWatch_.emplace(context_, std::vector(std::begin(kWatchedEvents), std::end(kWatchedEvents)),
                      [this](uint32_t eventId, ByteView data) { OnSendStatus(eventId, data); });
  answerWatch_.emplace(
      context_, std::vector{event_id::kByteAnswer, event_id::kProcessId},
      [this](uint32_t eventId, ByteView data) { OnAnswer(eventId, data); },
      callback_mode::kJobCompletion | callback_mode::kPrinterCheck | callback_mode::kPageWait);
}

void CSendEvent::UnwatchErrors() {
  errorWatch_.reset();
  answerWatch_.reset();
}

void CSendEvent::Shutdown() {
  std::list<SendThread> ending;
  {
    const Locked locked(queue_.lock);
    shutDown_ = true;
    queue_.CancelAll();
    ending.swap(threads_);
  }
  // Joined outside the lock: the threads need it to see that they are cancelled.
  ending.clear();
  queue_.notices.Stop();
}

SendState CSendEvent::GetSendState() const {
  const Locked locked(queue_.lock);
  return queue_.State();
}

uint32_t CSendEvent::GetCurrentJobId() const {
  const Locked locked(queue_.lock);
  return currentJobId_;
}

// ---- Taking data in ----

SendStart CSendEvent::Start(uint32_t key, ByteView data, InJob inJob) {
  const Locked locked(queue_.lock);
  if (queue_.State() == SendState::Job) return inJob == InJob::Join ? JoinJob(key, data) : PutBetweenPages(data);
  if (shutDown_ || queue_.State() == SendState::Synchronous || queue_.FindRecord(key)) return {prtmgr_result::kBusy};

  const auto record = std::make_shared<SendRecord>(key, SendRecord::Kind::Synchronous);
  AppendData(*record, data);
  return {Launch(record)};
}

SendStart CSendEvent::JoinJob(uint32_t jobId, ByteView data) {
  const auto job = FindJob(jobId);
  if (!job || job->dataComplete || job->cancelled) return {prtmgr_result::kNoRecord};
  AppendData(*job, data);
  return {.joinedJob = true};
}

SendStart CSendEvent::PutBetweenPages(ByteView data) {
  // Once every job's thread is ending, none would write them; the sender tries again when the engine is idle.
  if (!queue_.HasUnfinished()) return {prtmgr_result::kBusy};
  Append(queue_.betweenPages, data);
  queue_.changed.NotifyAll();
  return {.joinedJob = true};
}

void CSendEvent::AppendData(SendRecord& record, ByteView data) {
  record.totalLength += data.size();
  record.chunks.AppendData(data, analyzer_);
  queue_.changed.NotifyAll();
}

PrtMgrResult CSendEvent::Launch(const std::shared_ptr<SendRecord>& record) {
  threads_.remove_if([](const SendThread& thread) { return !thread.Running(); });
  SendThread& thread = threads_.emplace_back(context_, queue_, record);
  queue_.Add(record);
  ScopeExit withdraw([&] {
    queue_.End(*record);
    queue_.Remove(*record);
  });
  if (!thread.Start()) return prtmgr_result::kNotFound;
  withdraw.Dismiss();
  return prtmgr_result::kOk;
}

std::shared_ptr<SendRecord> CSendEvent::FindJob(uint32_t jobId) const {
  const auto record = queue_.FindRecord(jobId);
  return record && record->IsJob() ? record : nullptr;
}

// ---- Synchronous sends ----

std::shared_ptr<const platform::Event> CSendEvent::EndSignal(uint32_t key) const {
  const Locked locked(queue_.lock);
  const auto record = queue_.FindRecord(key);
  if (!record) return nullptr;
  return {record, &record->ended};
}

SendEnd CSendEvent::RemoveRecord(uint32_t key) {
  const Locked locked(queue_.lock);
  const auto record = queue_.FindRecord(key);
  if (!record || record->IsJob()) return {};
  queue_.changed.WaitFor(queue_.lock, kInfinite, [&] { return record->ended.IsSet(); });
  queue_.Remove(*record);
  return {.written = static_cast<uint32_t>(record->sentLength),
          .writeResult = record->writeResult,
          .complete = !record->chunks.Current()};
}

PrtMgrResult CSendEvent::CancelSending(uint32_t key) {
  const CLogFrontUser logUser;
  WriteLog(kLogDetail, u"--,%X,,CSendEvent::CancelSending,JobID,%d", context_.HandleNumber(), key);
  const Locked locked(queue_.lock);
  const auto record = queue_.FindRecord(key);
  if (!record) return prtmgr_result::kNoRecord;
  queue_.Cancel(*record);
  return prtmgr_result::kOk;
}

// ---- Jobs ----

PrtMgrResult CSendEvent::StartAsync(uint32_t jobId) {
  const CLogFrontUser logUser;
  if (QueryNumber(context_, PH_GET_DEVICE_STATE, device_state::kNotReady) != device_state::kReady) {
    return prtmgr_result::kBusy;
  }
  const Locked locked(queue_.lock);
  if (shutDown_ || jobsHeld_ || queue_.State() == SendState::Synchronous || queue_.FindRecord(jobId)) {
    return prtmgr_result::kBusy;
  }
  analyzer_.Reset();
  WriteLog(kLogDetail, u"--,%X,,StartAsync,SendEvent,StartAsync,%d", context_.HandleNumber(), jobId);
  if (!queue_.notices.Start()) return prtmgr_result::kNotFound;
  const PrtMgrResult result = Launch(std::make_shared<SendRecord>(jobId, SendRecord::Kind::Job));
  if (result == prtmgr_result::kOk) currentJobId_ = jobId;
  return result;
}

void CSendEvent::AllowReprint() {
  const Locked locked(queue_.lock);
  if (const auto job = FindJob(currentJobId_)) job->reprint = true;
}

void CSendEvent::EndAsync(uint32_t jobId) {
  const CLogFrontUser logUser;
  const Locked locked(queue_.lock);
  currentJobId_ = 0;
  const auto job = FindJob(jobId);
  if (!job) return;

  WriteLog(kLogDetail, u"--,%X,,EndAsync,EndDoc,%d,%d", context_.HandleNumber(), jobId, job->totalLength);
  queue_.changed.NotifyAll();
  if (job->totalLength == 0) {
    job->cancelled = true;
    queue_.changed.WaitFor(queue_.lock, kEmptyJobEndMs, [&] { return job->ended.IsSet(); });
  } else {
    job->dataComplete = true;
    queue_.notices.NoticeCommandAsync(job_notice::kDataComplete, jobId);
  }
}

void CSendEvent::RestartAsync(uint32_t jobId) {
  const CLogFrontUser logUser;
  const Locked locked(queue_.lock);
  if (const auto job = FindJob(jobId)) job->errorPending = false;
  queue_.changed.NotifyAll();
  WriteLog(kLogDetail, u"--,%X,%08x,RestartAsync,SendEvent,JobRestart,%d", context_.HandleNumber(), 0, jobId);
}

bool CSendEvent::HoldJobs(const platform::Event& stop) {
  // The last job's notices go first: nothing but the check's own answers is delivered while it runs.
  const platform::Event& noticesDelivered = queue_.notices.Drained();
  const auto await = [&](const platform::Event& event) {
    return platform::WaitAny({&stop, &context_.Closing(), &event}) == 2u;
  };
  while (await(queue_.IdleSignal()) && await(noticesDelivered)) {
    const Locked locked(queue_.lock);
    jobsHeld_ = queue_.State() == SendState::Idle && noticesDelivered.IsSet();
    if (jobsHeld_) return true;
  }
  return false;
}

void CSendEvent::ReleaseJobs() {
  const Locked locked(queue_.lock);
  jobsHeld_ = false;
}

// ---- Errors and recovery ----

void CSendEvent::OnSendStatus(uint32_t eventId, ByteView data) {
  const Locked locked(queue_.lock);
  queue_.CheckErrorWhileSending(eventId, data);
}

void CSendEvent::OnAnswer(uint32_t eventId, ByteView data) {
  const Locked locked(queue_.lock);
  queue_.answers.OnAnswer(eventId, data);
  queue_.changed.NotifyAll();
}

PrtMgrResult CSendEvent::NullSend() {
  const CLogFrontUser logUser;
  if (!TakeRecovery()) {
    WriteLog(kLogDetail, u"--,%X,,NullSend,NoSend", context_.HandleNumber());
    return prtmgr_result::kOk;
  }
  const ScopeExit enable([this] { EnableSending(); });
  if (!HasPower(context_.Port().LastPowerState())) {
    WriteLog(kLogDetail, u"--,%X,,NullSend,Poweroff", context_.HandleNumber());
    return prtmgr_result::kOk;
  }
  if (PortLock(context_.GetLockHolder(), kNullSendLockMs) != 0) {
    WriteLog(kLogDetail, u"--,%X,,NullSend,FailLock", context_.HandleNumber());
    return prtmgr_result::kLockFailed;
  }
  const ScopeExit unlock([this] { PortUnlock(context_.GetLockHolder()); });
  ClearPrinterBuffer();
  return prtmgr_result::kOk;
}

void CSendEvent::ClearPrinterBuffer() {
  CPortMonitor& port = context_.Port();
  if (port.GetPortType() != CPortMonitor::Type::Bluetooth) {
    WriteLog(kLogDetail, u"--,%X,,NullSend,ZeroByte", context_.HandleNumber());
    return;
  }
  const Bytes clear = ClearCommand(context_.GetModelInfo());
  const auto exchange = port.BeginExchange();
  WriteLog(kLogDetail, u"--,%X,,NullSend,%d,%d", context_.HandleNumber(), 0, 0);
  // A write that falls short leaves the port free again. Cancelling after it could only stop another thread's write.
  port.WriteWithTimeout(clear, kNullSendWriteMs);
}

bool CSendEvent::TakeRecovery() {
  const Locked locked(queue_.lock);
  return std::exchange(queue_.recoveryDue, false) || !queue_.sendEnabled;
}

void CSendEvent::EnableSending() {
  const Locked locked(queue_.lock);
  queue_.sendEnabled = true;
  queue_.changed.NotifyAll();
}

}  // namespace ulvermon
