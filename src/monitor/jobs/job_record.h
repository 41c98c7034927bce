#pragma once

#include <cstdint>
#include <optional>

#include "base/deadline.h"
#include "platform/spooler.h"

namespace ulvermon {

constexpr uint32_t kJobStatusUnreadable = 0xFFFFFFFF;

// Whether a job status says that the job was taken out of the queue. An unreadable one says so too.
constexpr bool IsRemoved(uint32_t jobStatus) {
  return (jobStatus & (platform::job_status::kDeleting | platform::job_status::kDeleted)) != 0;
}

// A job that the port has in hand, and what can be done to it in the spooler. A refusal by the spooler changes nothing
// for us: the job is finished all the same.
struct JobRecord {
  bool Held() const { return static_cast<bool>(printer); }

  // 0 for an empty record, kJobStatusUnreadable when the spooler does not answer.
  uint32_t GetJobStatus() const;
  void SetJobStatus(uint32_t status) const;
  void Command(platform::JobCommand command) const { printer.ControlJob(id, command); }
  // Tells the spooler that the last page is out, and clears the job away if it had only been waiting for that.
  void FinishAsCompleted() const;

  uint32_t id = 0;
  platform::Printer printer;
  bool resendFlag = false;  // the port can send a page again, so a print error does not end the job
  bool dataWritten = false;
  std::optional<Deadline> deadline;
};

}  // namespace ulvermon
