#include "monitor/jobs/job_record.h"

#include "logging/log.h"

namespace ulvermon {

uint32_t JobRecord::GetJobStatus() const {
  if (id == 0) return 0;
  if (const std::optional<uint32_t> status = printer.JobStatus(id)) return *status;
  WriteLog(kLogFailure, u"-- CDeviceManager::GetJobStatus(%d, %d) job information unavailable", printer.Handle(), id);
  return kJobStatusUnreadable;
}

void JobRecord::SetJobStatus(uint32_t status) const {
  if (printer.SetJobStatus(id, status) != platform::JobUpdate::Unreadable) return;
  WriteLog(kLogFailure, u"-- CDeviceManager::SetJobStatus(%d, %d) job information unavailable", printer.Handle(), id);
}

void JobRecord::FinishAsCompleted() const {
  Command(platform::JobCommand::LastPageEjected);
  if (GetJobStatus() != platform::job_status::kComplete) return;
  SetJobStatus(platform::job_status::kPrinted);
  Command(platform::JobCommand::Delete);
}

}  // namespace ulvermon
