#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "base/bytes.h"
#include "platform/condition.h"
#include "platform/event.h"
#include "platform/lock.h"
#include "prtmgr/send/job_notices.h"
#include "prtmgr/send/printer_answers.h"
#include "prtmgr/send/send_record.h"

namespace ulvermon {

class CPortContext;
class CStatusEventManager;

enum class SendState : uint32_t { Idle = 0, Synchronous = 1, Job = 2 };

// What the send engine's callers, its send threads and its callbacks share: the records in the order in which they
// are served, and what cancels and print errors do to them.
//
// Beyond the context's own port, model and registry, it calls only the status event manager, to ask for the recovery
// after a write that a halt interrupted. That manager is built before the send engine that owns this queue.
//
// `lock` guards all of it, records included, and every operation expects it held. Whoever changes anything notifies
// `changed`. The lock is given up for every write and wait; it comes before the locks of the notices, the registry,
// the status event manager (statusEvents_) and the model database.
class SendQueue {
 public:
  SendQueue(CPortContext& context, CStatusEventManager& statusEvents)
      : notices(context), context_(context), statusEvents_(statusEvents) {}

  SendState State() const;
  // Set while the state is Idle; needs no lock.
  const platform::Event& IdleSignal() const { return idle_; }

  void Add(std::shared_ptr<SendRecord> record);
  std::shared_ptr<SendRecord> FindRecord(uint32_t key) const;
  void Remove(const SendRecord& record);
  // The send thread's last act. A job is forgotten; a synchronous record stays until its caller has read it.
  void End(SendRecord& record);

  // Whether every record before this one is done.
  bool HasTurn(const SendRecord& record) const;
  // Whether a record's thread is still at work, and not only ending.
  bool HasUnfinished() const { return FirstUnfinished() != nullptr; }
  bool IsOnlyRunning(const SendRecord& record) const { return running_.size() == 1 && running_.front() == &record; }
  // A restart can come before the send thread has seen the halt; the record's state still shows it.
  bool IsHalted(const SendRecord& record) const {
    return record.state == SendRecord::State::Halted || record.errorPending || !sendEnabled;
  }

  void Cancel(SendRecord& record);
  void CancelAll();

  // Halts or cancels the records at work, as far as the report calls for it.
  void CheckErrorWhileSending(uint32_t eventId, ByteView data);

  mutable platform::Lock lock;
  platform::Condition changed;
  bool sendEnabled = true;  // false from a halt until the recovery after it is over
  // A halt asked for the recovery. The send thread may have let sending go on before it runs, but it still has a
  // printer buffer to clear.
  bool recoveryDue = false;
  PrinterAnswers answers;
  JobNotices notices;
  // Our own bytes for the printer, such as the parser's acknowledgements, that came while a job was open. The job
  // whose turn it is writes them as soon as none of its pages is on its way, so that they never split a page, where
  // they could become part of a command, nor go out again when the page is resent. Taken only while some
  // record is unfinished; the last record writes what is left before it ends.
  Bytes betweenPages;
  // A halt or a cancel stopped a record at work, perhaps inside a command, and the printer takes whatever comes next
  // for the rest of it. An answer that went there would never be given, so those wait until the printer has answered
  // a check, or the recovery that fills such a command has gone out.
  bool commandMayBeOpen = false;
  size_t recoveryWritten = 0;  // bytes of the recovery written since commandMayBeOpen was last set

 private:
  void OnWarning(SendRecord& record);
  void OnError(SendRecord& record);
  void Halt(SendRecord& record);
  const SendRecord* FirstUnfinished() const;
  // True when the record was writing, and the recovery has been asked for.
  bool InterruptWrite(const SendRecord& record);

  CPortContext& context_;
  CStatusEventManager& statusEvents_;
  std::vector<std::shared_ptr<SendRecord>> records_;
  std::vector<const SendRecord*> running_;  // those whose thread has not ended: jobs, or one synchronous send
  platform::Event idle_{platform::Event::Mode::Manual, true};
};

}  // namespace ulvermon
