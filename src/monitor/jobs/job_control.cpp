#include "monitor/jobs/job_control.h"

#include <algorithm>
#include <utility>

#include "base/port_properties.h"
#include "base/scope_exit.h"
#include "logging/log.h"
#include "platform/clock.h"
#include "prtmgr/model_series.h"

namespace ulvermon {
namespace {

using platform::JobCommand;
using platform::Locked;

constexpr uint32_t kDefaultPrintingTime = 150'000;
constexpr uint32_t kUserNoticeTime = 1000;
constexpr uint32_t kFirstWatchInterval = 1000;
constexpr uint32_t kWatchInterval = 500;
// How often a caller that waits for the ending job asks the spooler whether it is still wanted.
constexpr uint32_t kWaitingCheckInterval = 200;

// From version 6.2 on the spooler also withholds jobs that are still in the queue.
bool UnreadableJobMayLive() {
  uint32_t major = 0;
  uint32_t minor = 0;
  GetOsVersion(&major, &minor);
  return std::pair(major, minor) >= std::pair(6U, 2U);
}

JobRecord Take(JobRecord& record) { return std::exchange(record, {}); }

}  // namespace

// ---- The records ----

JobRecord* JobControl::FindHeld(uint32_t jobId) {
  for (JobRecord* record : {&currentJob_, &endingJob_}) {
    if (record->Held() && record->id == jobId) return record;
  }
  return nullptr;
}

bool JobControl::Holds(uint32_t jobId) { return FindHeld(jobId) != nullptr; }

void JobControl::BeginCurrentJob(JobRecord job) {
  currentJob_ = std::move(job);
  hasJobs_ = true;
  status_.SetBits(platform::printer_status::kPrinting);
}

bool JobControl::AwaitTurnToEnd() {
  currentAwaitsTurn_ = true;
  const ScopeExit leave([this] { currentAwaitsTurn_ = false; });
  const auto settled = [this] { return !endingJob_.Held() || !currentJob_.Held(); };
  while (!recordsChanged_.WaitFor(jobLock_, kWaitingCheckInterval, settled)) {
    CheckCancel(endingJob_);
    CheckTimeout(endingJob_);
    CheckCancel(currentJob_);
  }
  return currentJob_.Held() && !CheckCancel(currentJob_);
}

void JobControl::MoveCurrentToEnding() {
  endingJob_ = Take(currentJob_);
  recordsChanged_.NotifyAll();
}

void JobControl::ResetJobRecord(JobRecord& job) {
  job = {};
  hasJobs_ = !IsIdle();
  recordsChanged_.NotifyAll();
  if (!watchIdleEvent_.IsSet()) {
    watchWakeEvent_.Set();
  } else if (IsIdle()) {
    status_.ClearBits(platform::printer_status::kPrinting);
  }
}

// ---- The ways a job ends ----

// An empty record has nothing to give back, and must not give back what is the other job's.
void JobControl::UndoWaitInsertionOf(const JobRecord& job) {
  if (job.Held()) link_.UndoWaitInsertion();
}

void JobControl::UnlockPortOf(const JobRecord& job) {
  if (job.Held()) link_.UnlockPort();
}

void JobControl::AbortBelow(const JobRecord& job) {
  link_.SendCommand({PH_COMMAND_ASYNC_ABORT, job.id});
  UndoWaitInsertionOf(job);
  link_.ReportJobState(JobState::Failed);
  UnlockPortOf(job);
}

void JobControl::AbortCurrentJob() {
  JobRecord job = Take(currentJob_);
  AbortBelow(job);
  ResetJobRecord(job);
}

void JobControl::DropJob(uint32_t jobId) {
  JobRecord* record = FindHeld(jobId);
  if (record == nullptr) return;
  JobRecord job = Take(*record);
  link_.SendCommand({PH_COMMAND_ASYNC_ABORT, jobId});
  UndoWaitInsertionOf(job);
  UnlockPortOf(job);
  ResetJobRecord(job);
}

// A failed job whose page the port below could send again is taken to have reached the paper.
void JobControl::ClosePrintJob(uint32_t jobId, bool ok) {
  const Locked locked(jobLock_);
  JobRecord* record = FindHeld(jobId);
  if (record == nullptr) return;
  CloseJob(*record, ok, ok || record->resendFlag ? Fate::Completed : Fate::Failed);
}

void JobControl::CloseJob(JobRecord& record, bool ok, Fate fate) {
  const uint32_t jobId = record.id;
  JobRecord job = Take(record);
  UndoWaitInsertionOf(job);
  link_.ReportJobState(ok ? JobState::Ended : JobState::Failed);
  if (fate == Fate::Completed) {
    job.FinishAsCompleted();
  } else {
    FailInSpooler(job);
  }
  UnlockPortOf(job);
  ResetJobRecord(job);
  WriteLog(kLogTrace, u"-- LM::ClosePrintJob(%d, %s)", jobId, ok ? u"TRUE" : u"FALSE");
}

// The two records carry no job id. The port below expects them just so.
void JobControl::FailInSpooler(const JobRecord& job) {
  if (NotifiesUser()) {
    job.SetJobStatus(platform::job_status::kError);
    platform::Delay(kUserNoticeTime);
  }
  if (DeletesFailedJobs()) {
    link_.SendCommand({PH_COMMAND_ASYNC_EOP, 1});
    job.Command(JobCommand::Delete);
  } else {
    link_.SendCommand({PH_COMMAND_ASYNC_RESEND, 0});
    job.Command(JobCommand::Restart);
  }
}

// OnPrintError calls this with jobLock_ held already, and the lock is recursive: each Unlocked below gives up only
// this function's own hold, so the abort of a job that the port does not hold and the pause that lets the user see
// the error both still run under jobLock_.
void JobControl::HandlePrintError(uint32_t jobId) {
  const Locked locked(jobLock_);
  JobRecord* record = FindHeld(jobId);
  if (record == nullptr) {
    const platform::Unlocked unlocked(jobLock_);
    link_.SendCommand({PH_COMMAND_ASYNC_ABORT, jobId});
    return;
  }
  if (CheckCancel(*record)) return;

  if (NotifiesUser()) {
    record->SetJobStatus(platform::job_status::kError);
    const platform::Unlocked unlocked(jobLock_);
    platform::Delay(kUserNoticeTime);
  }
  record = FindHeld(jobId);  // it may have moved on, or ended, in the meantime
  if (record == nullptr) return;

  if (record->resendFlag) {
    link_.SendCommand({PH_COMMAND_ASYNC_RESEND, jobId, 1});
    WriteLog(kLogTrace, u"-- LM::HandlePrintError(%d) page resent", jobId);
    return;
  }

  JobRecord job = Take(*record);
  if (DeletesFailedJobs()) {
    job.Command(JobCommand::Delete);
    WriteLog(kLogTrace, u"-- LM::HandlePrintError(%d) canceled", jobId);
  } else {
    job.Command(JobCommand::Restart);
    WriteLog(kLogTrace, u"-- LM::HandlePrintError(%d) restarted", jobId);
  }
  AbortBelow(job);
  ResetJobRecord(job);
}

bool JobControl::CheckTimeout(JobRecord& record) {
  if (!record.deadline || !record.deadline->Reached(platform::Ticks())) return false;
  JobRecord job = Take(record);
  WriteLog(kLogFailure, u"-- CDeviceManager::CheckTimeout(%d) print job timed out", job.id);
  AbortBelow(job);
  job.FinishAsCompleted();  // it may well be on paper, and must not be printed twice
  ResetJobRecord(job);
  return true;
}

bool JobControl::CheckCancel(JobRecord& record) {
  const uint32_t status = record.GetJobStatus();
  if (!IsRemoved(status) || (status == kJobStatusUnreadable && UnreadableJobMayLive())) return false;
  JobRecord job = Take(record);
  WriteLog(kLogFailure, u"-- CDeviceManager::CheckCancel(%d) print job removed", job.id);
  AbortBelow(job);
  job.Command(JobCommand::Delete);
  ResetJobRecord(job);
  return true;
}

// ---- The device's notices ----

void JobControl::OnProgress(std::span<const JobProgress> reports) {
  const Locked locked(jobLock_);
  for (const JobProgress& report : reports) {
    WriteLog(kLogTrace, u"** LM::PHE_COMMAND_ASYNC\t%08x %d %d %d", report.jobId, report.detail, report.pending,
             report.paused);
    if (JobRecord* record = FindHeld(report.jobId)) {
      ApplyProgress(*record, report);
      StartWatch();
    }
  }
}

void JobControl::ApplyProgress(JobRecord& record, const JobProgress& report) {
  if (report.paused != 0) {
    record.deadline.reset();
  } else if (report.pending == 0) {
    ClosePrintJob(report.jobId, true);
  } else if (!record.deadline) {
    const uint32_t printingTime = link_.ReadNumber(port_property::kTimeoutPrinting).value_or(kDefaultPrintingTime);
    if (record.Held()) record.deadline = platform::DeadlineIn(printingTime);
    watchWakeEvent_.Set();
  }
}

void JobControl::OnPrintError(std::span<const JobProgress> reports) {
  const Locked locked(jobLock_);
  if (!reports.empty()) HandlePrintError(reports.front().jobId);
  currentJob_.deadline.reset();
  endingJob_.deadline.reset();
  watchWakeEvent_.Set();
}

void JobControl::OnPortLost() {
  const Locked locked(jobLock_);
  // A record without a job has nothing to fail: the port below hears only of the jobs that it had.
  for (JobRecord* record : {&currentJob_, &endingJob_}) {
    if (record->Held()) ClosePrintJob(record->id, false);
  }
  status_.UpdatePrinterStatus(platform::printer_status::kNotAvailable);
}

// ---- The job watch ----

void JobControl::StartWatch() {
  if (!watchIdleEvent_.IsSet() || watchThread_.StopSignal().IsSet()) return;
  watchThread_.Join();  // the last one has let go of the lock for good
  if (watchThread_.Start("job watch", [this] { WatchJobs(); })) watchIdleEvent_.Reset();
}

void JobControl::WatchJobs() {
  uint32_t wait = kFirstWatchInterval;
  for (;;) {
    const bool stop = platform::WaitAny({&watchThread_.StopSignal(), &watchWakeEvent_}, wait) == 0U;
    const CLogFrontUser logUser;
    const Locked locked(jobLock_);
    ScopeExit goIdle([this] { watchIdleEvent_.Set(); });
    for (JobRecord* record : {&endingJob_, &currentJob_}) {
      CheckTimeout(*record);
      CheckCancel(*record);
    }
    if (IsIdle()) status_.ClearBits(platform::printer_status::kPrinting);
    if (IsIdle() || stop) return;
    goIdle.Dismiss();
    wait = TimeToNextCheck();
  }
}

uint32_t JobControl::TimeToNextCheck() const {
  uint32_t wait = kWatchInterval;
  for (const JobRecord* record : {&currentJob_, &endingJob_}) {
    if (record->deadline) wait = std::min(wait, record->deadline->Remaining(platform::Ticks()));
  }
  return wait;
}

// ---- Closing the port ----

void JobControl::Drain() {
  const Locked locked(jobLock_);
  const auto onlyOrphanLeft = [this] { return !endingJob_.Held() && !currentAwaitsTurn_; };
  while (!recordsChanged_.WaitFor(jobLock_, kWaitingCheckInterval, onlyOrphanLeft)) {
    CheckTimeout(endingJob_);
    CheckCancel(endingJob_);
  }
  if (!currentJob_.Held()) return;
  link_.SendCommand({PH_COMMAND_ASYNC_ABORT, currentJob_.id});
  // The rest of it never reached the printer, whatever page the port below could have sent again.
  CloseJob(currentJob_, false, Fate::Failed);
}

void JobControl::StopWatch() {
  {
    const Locked locked(jobLock_);
    watchThread_.RequestStop();
  }
  // Joined outside jobLock: the watch needs that lock for its last round.
  watchThread_.Join();
}

}  // namespace ulvermon
