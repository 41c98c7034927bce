#pragma once

#include <atomic>
#include <cstdint>
#include <span>

#include "monitor/jobs/job_record.h"
#include "monitor/link/device_link.h"
#include "monitor/status/spooler_status.h"
#include "platform/condition.h"
#include "platform/event.h"
#include "platform/lock.h"
#include "platform/thread.h"

namespace ulvermon {

// One job's four words in a PHE_COMMAND_ASYNC event.
struct JobProgress {
  uint32_t jobId;
  uint32_t detail;   // only logged
  uint32_t pending;  // 0: the job is printed
  uint32_t paused;   // not 0: its time-out does not run
};
static_assert(sizeof(JobProgress) == 16);

// Keeps the port's two jobs, and every way in which one can end. The current job is still being written; the ending
// job is complete below and waits for the printer. Each holds one port lock, which is given back exactly once.
//
// jobLock guards the records and the start of the job watch thread. A job that is being ended leaves its record first,
// so an event that the port delivers from inside one of our own requests cannot end it a second time.
class JobControl {
 public:
  JobControl(DeviceLink& link, SpoolerStatus& status) : link_(link), status_(status) {}
  ~JobControl() { StopWatch(); }

  // Takes no lock, so it may be asked under statusLock.
  bool HasJobs() const { return hasJobs_; }

  // ---- The device's notices ----

  void OnProgress(std::span<const JobProgress> reports);
  void OnPrintError(std::span<const JobProgress> reports);
  void OnPortLost();

  // Resends the page, or deletes or restarts the job as the port's settings say.
  void HandlePrintError(uint32_t jobId);

  // ---- For the document flow, which holds jobLock across these ----

  platform::Lock& jobLock() { return jobLock_; }
  JobRecord& currentJob() { return currentJob_; }

  bool Holds(uint32_t jobId);
  // Aborts the earlier run of a job that the spooler starts again.
  void DropJob(uint32_t jobId);
  void BeginCurrentJob(JobRecord job);
  // Waits until there is no ending job. False when the current job was removed meanwhile.
  bool AwaitTurnToEnd();
  void MoveCurrentToEnding();
  // Aborts the current job below and leaves its fate in the queue to the spooler.
  void AbortCurrentJob();
  void ClosePrintJob(uint32_t jobId, bool ok);

  // ---- Closing the port ----

  // Returns when both records are empty. The ending job is waited for; a current job that nobody is ending fails.
  void Drain();
  // Joins the job watch thread. Call it without jobLock, once no job can come any more.
  void StopWatch();

 private:
  // An empty record carries id 0 but holds no job, so it is never found: a notice for job 0 is one for a job that the
  // port does not have.
  JobRecord* FindHeld(uint32_t jobId);
  bool IsIdle() const { return !currentJob_.Held() && !endingJob_.Held(); }

  // Each answers true when it ended the job.
  bool CheckTimeout(JobRecord& record);
  bool CheckCancel(JobRecord& record);

  // How a closed job leaves the spooler's queue: as printed, or deleted or restarted as the port's settings say.
  enum class Fate { Completed, Failed };
  // Ends the job below and in the spooler; `ok` is what the port below hears of it.
  void CloseJob(JobRecord& record, bool ok, Fate fate);
  void FailInSpooler(const JobRecord& job);
  bool NotifiesUser() { return link_.GetNumberProperty(u"NotifyUserOnError", 0) != 0; }
  bool DeletesFailedJobs() { return link_.GetNumberProperty(u"DeleteJobOnError", 1) != 0; }
  void AbortBelow(const JobRecord& job);
  void UndoWaitInsertionOf(const JobRecord& job);
  void UnlockPortOf(const JobRecord& job);
  void ResetJobRecord(JobRecord& job);

  void ApplyProgress(JobRecord& record, const JobProgress& report);
  void StartWatch();
  void WatchJobs();
  uint32_t TimeToNextCheck() const;

  DeviceLink& link_;
  SpoolerStatus& status_;

  platform::Lock jobLock_;
  platform::Condition recordsChanged_;
  JobRecord currentJob_;
  JobRecord endingJob_;
  bool currentAwaitsTurn_ = false;
  std::atomic<bool> hasJobs_ = false;

  platform::Event watchIdleEvent_{platform::Event::Mode::Manual, true};  // set while no job watch runs
  platform::Event watchWakeEvent_{platform::Event::Mode::Automatic, true};
  platform::Thread watchThread_;
};

}  // namespace ulvermon
