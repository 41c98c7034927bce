#include "prtmgr/send/send_queue.h"

#include <algorithm>
#include <utility>

#include "logging/log.h"
#include "ports/port_monitor.h"
#include "prtmgr/events/status_event_manager.h"
#include "prtmgr/port_context.h"
#include "prtmgr/send/status_severity.h"

namespace ulvermon {

using RecordState = SendRecord::State;

SendState SendQueue::State() const {
  if (running_.empty()) return SendState::Idle;
  return running_.front()->IsJob() ? SendState::Job : SendState::Synchronous;
}

void SendQueue::Add(std::shared_ptr<SendRecord> record) {
  records_.reserve(records_.size() + 1);  // so that the record is in both lists or in neither
  running_.push_back(record.get());
  records_.push_back(std::move(record));
  idle_.Reset();
}

std::shared_ptr<SendRecord> SendQueue::FindRecord(uint32_t key) const {
  const auto found = std::ranges::find_if(records_, [key](const auto& record) { return record->key == key; });
  return found == records_.end() ? nullptr : *found;
}

void SendQueue::Remove(const SendRecord& record) {
  std::erase_if(records_, [&](const auto& listed) { return listed.get() == &record; });
}

void SendQueue::End(SendRecord& record) {
  record.state = RecordState::Done;
  record.ended.Set();
  std::erase(running_, &record);
  if (running_.empty()) idle_.Set();
  if (record.IsJob()) {
    record.chunks.FreeChunks();
    Remove(record);
  }
  changed.NotifyAll();
}

bool SendQueue::HasTurn(const SendRecord& record) const { return FirstUnfinished() == &record; }

const SendRecord* SendQueue::FirstUnfinished() const {
  const auto first = std::ranges::find_if(running_, [](const auto* r) { return r->state != RecordState::Done; });
  return first == running_.end() ? nullptr : *first;
}

void SendQueue::Cancel(SendRecord& record) {
  record.cancelled = true;
  InterruptWrite(record);
  changed.NotifyAll();
}

void SendQueue::CancelAll() {
  for (const auto& record : records_) record->cancelled = true;
  changed.NotifyAll();
}

void SendQueue::CheckErrorWhileSending(uint32_t eventId, ByteView data) {
  const CLogFrontUser logUser;
  WriteLog(kLogDetail, u"->,%X,,CheckErrorWhileSending,SendEvent,CheckError,%08x", context_.HandleNumber(), eventId);
  const SeverityRules rules{.paperEndFails = context_.GetModelInfo().IsPaperEndFail(),
                            .synchronousSendRuns = State() == SendState::Synchronous};
  const Severity severity = ClassifyStatus(eventId, data, rules);
  for (const auto& record : records_) {
    if (record->state != RecordState::Sending && record->state != RecordState::Completing) continue;
    if (severity == Severity::Warning) OnWarning(*record);
    if (severity == Severity::Error) OnError(*record);
  }
  changed.NotifyAll();  // also for a job that waits for the power to come back
  WriteLog(kLogDetail, u"<-,%X,,CheckErrorWhileSending,SendEvent,CheckError,%08x", context_.HandleNumber(), eventId);
}

void SendQueue::OnWarning(SendRecord& record) {
  WriteLog(kLogDetail, u"--,%X,,CheckErrorWhileSending,SendEvent,ErrorWarning", context_.HandleNumber());
  if (record.IsJob() && record.reprint) Halt(record);
}

void SendQueue::OnError(SendRecord& record) {
  WriteLog(kLogDetail, u"--,%X,,CheckErrorWhileSending,SendEvent,ErrorError", context_.HandleNumber());
  if (record.IsJob()) return Halt(record);
  WriteLog(kLogDetail, u"--,%X,,CSendEvent::CancelSending,JobID,%d", context_.HandleNumber(), record.key);
  Cancel(record);
}

void SendQueue::Halt(SendRecord& record) {
  // The id of an aborted job may already be the next job's, which must not inherit this error.
  if (record.errorPending || record.cancelled) return;
  sendEnabled = false;
  record.errorPending = true;
  if (InterruptWrite(record)) recoveryDue = true;
  record.state = RecordState::Halted;
  notices.NoticeCommandAsync(job_notice::kPrintError, record.key);
}

bool SendQueue::InterruptWrite(const SendRecord& record) {
  if (record.state != RecordState::Sending) return false;
  commandMayBeOpen = true;
  recoveryWritten = 0;
  context_.Port().CancelWrite();
  statusEvents_.PostStatus(status_input::kNullSend);
  return true;
}

}  // namespace ulvermon
