#include "prtmgr/send/send_thread.h"

#include <algorithm>
#include <utility>

#include "base/power_report.h"
#include "base/scope_exit.h"
#include "logging/log.h"
#include "prtmgr/callback_registry.h"
#include "prtmgr/event_ids.h"
#include "prtmgr/port_context.h"
#include "prtmgr/printer_commands.h"
#include "prtmgr/send/send_queue.h"

namespace ulvermon {
namespace {

using RecordState = SendRecord::State;

constexpr uint32_t kPowerPollMs = 500;
constexpr uint32_t kPortLockMs = 100;
constexpr uint32_t kPortLockRetryMs = 500;
constexpr uint32_t kRewritePauseMs = 200;
constexpr uint32_t kCheckWriteMs = 500;
constexpr uint32_t kCheckAnswerMs = 1000;
constexpr uint32_t kRecoveryWriteMs = 1000;
constexpr size_t kRecoveryZeros = 10240;
constexpr uint32_t kOwnBytesWriteMs = 1000;

// Keeps the answers of one exchange from the handle's other listeners, and ends the wait for them on every way out.
class [[nodiscard]] AnswerWait {
 public:
  AnswerWait(CPortContext& context, PrinterAnswers& answers, uint32_t mode)
      : context_(context), answers_(answers), mode_(mode) {
    context_.Registry().SetMode(context_.HandleNumber(), mode_);
  }
  ~AnswerWait() {
    answers_.StopWaiting();
    context_.Registry().SetMode(context_.HandleNumber(), callback_mode::Clear(mode_));
  }
  AnswerWait(const AnswerWait&) = delete;
  AnswerWait& operator=(const AnswerWait&) = delete;

 private:
  CPortContext& context_;
  PrinterAnswers& answers_;
  const uint32_t mode_;
};

}  // namespace

template <class... Args>
void SendThread::Log(const char16_t* format, const Args&... args) const {
  WriteLog(kLogDetail, format, context_.HandleNumber(), args...);
}

SendThread::SendThread(CPortContext& context, SendQueue& queue, std::shared_ptr<SendRecord> record)
    : context_(context), queue_(queue), record_(std::move(record)) {}

bool SendThread::Start() {
  return thread_.Start("send", [this] { Run(); });
}

void SendThread::Run() {
  const CLogFrontUser logUser;
  Log(u"->,%X,,SendThread,SendEvent,Start,%d", record_->key);
  const platform::Locked locked(queue_.lock);
  const ScopeExit finish([this] { Finish(); });
  Log(u"--,%X,,SendThread,SendEvent,Wait,%d", record_->key);
  for (Step step = Step::WaitForTurn; step != Step::End;) step = Take(step);
}

void SendThread::Finish() {
  WriteBetweenPagesBeforeLeaving();
  record_->state = RecordState::Done;
  if (holdsPort_) {
    const platform::Unlocked unlocked(queue_.lock);
    PortUnlock(context_.GetLockHolder());
  }
  queue_.End(*record_);
  Log(u"<-,%X,,SendThread,SendEvent,End,%d", record_->key);
}

SendThread::Step SendThread::Take(Step step) {
  // clang-format off
  switch (step) {
    case Step::WaitForTurn:       return WaitForTurn();
    case Step::PrePrintCheck:     return PrePrintCheck();
    case Step::NextChunk:         return NextChunk();
    case Step::WriteChunk:        return WriteChunk();
    case Step::AfterChunk:        return AfterChunk();
    case Step::WaitForPage:       return WaitForPage();
    case Step::WaitForRestart:    return WaitForRestart();
    case Step::Resume:            return Resume();
    case Step::WaitForCompletion: return WaitForCompletion();
    case Step::End:               break;
  }
  // clang-format on
  return Step::End;
}

// ---- The steps ----

SendThread::Step SendThread::WaitForTurn() {
  const bool isJob = record_->IsJob();
  while (!record_->cancelled) {
    if (isJob && !IsPowerReady()) {
      Wait(kPowerPollMs, [this] { return IsPowerReady(); });
    } else if (!queue_.HasTurn(*record_)) {
      Wait(kInfinite, [this] { return queue_.HasTurn(*record_); });
    } else if (isJob && !LockNetworkPort()) {
      Wait(kPortLockRetryMs);
    } else {
      record_->state = RecordState::Sending;
      queue_.sendEnabled = true;
      break;
    }
  }
  Log(u"--,%X,,SendThread,SendEvent,PrintStart,%d", record_->key);
  if (isJob) return Step::PrePrintCheck;
  return record_->cancelled ? Step::End : Step::NextChunk;
}

SendThread::Step SendThread::PrePrintCheck() {
  bool powerWasLost = false;
  while (!record_->cancelled) {
    const PowerState power = context_.Port().LastPowerState();
    powerWasLost |= power == PowerState::PowerOff || power == PowerState::LineDown;
    if (!CheckEnableSendToPrinter()) continue;
    // A printer that has been off has forgotten its status reports, and without them no page would ever be resent.
    if (!powerWasLost || EnableASB() || !record_->reprint) break;
    Log(u"--,%X,,SendThread,SendEvent,PrePrintCheck,Reprint,%d,Fail ASB", record_->key);
  }
  return record_->cancelled ? Cancelled(u"PrePrintCheck") : Step::NextChunk;
}

SendThread::Step SendThread::NextChunk() {
  const ChunkQueue& chunks = record_->chunks;
  const bool starved = !chunks.Current() && !record_->dataComplete;
  const auto ready = [&] { return chunks.Current() || record_->dataComplete || IsHalted(); };
  if (record_->IsJob() && chunks.AtPageStart()) {
    WaitBetweenPages(kInfinite, ready);
  } else {
    Wait(kInfinite, ready);
  }
  if (record_->cancelled) return Cancelled(u"WaitData");
  if (IsHalted()) return Reprint(u"WaitData");
  if (const auto chunk = chunks.Current()) {
    return chunk->kind == CommandKind::PageMark ? Step::AfterChunk : Step::WriteChunk;
  }
  if (starved) Log(u"--,%X,,SendThread,SendEvent,PrintCancel,WaitData,%d", record_->key);
  return record_->IsJob() ? Step::WaitForCompletion : Step::End;
}

SendThread::Step SendThread::WriteChunk() {
  // Only this thread frees chunks, so the bytes stay where they are while the lock is given up.
  const ByteView data = record_->chunks.Current()->bytes;
  Log(u"->,%X,,SendThread,SendEvent,Send,%d,%08x", record_->key, data.data());
  const PortIoResult write = WriteRecordData(data, OnHalt::StopWriting);
  Log(u"<-,%X,,SendThread,SendEvent,Send,%d,%08x,%d,%d", record_->key, data.data(), data.size(), write.count);
  if (write.error != 0 || write.count != data.size()) return AfterFailedWrite(write.count);
  record_->sentLength += write.count;
  return Step::AfterChunk;
}

SendThread::Step SendThread::AfterFailedWrite(uint32_t written) {
  if (!record_->IsJob()) {
    record_->cancelled = true;
    record_->sentLength += written;
    Log(u"--,%X,,SendThread,SendEvent,Send,SendErrorCancel,%d", record_->key);
    return Cancelled(u"Interval");
  }
  if (record_->reprint) {
    Log(u"--,%X,,SendThread,SendEvent,Send,Reprint,%d", record_->key);
    record_->chunks.RewindToPageStart();
  }
  // A port can refuse at once and without any error report; it is not asked again at once.
  Wait(kRewritePauseMs, [this] { return IsHalted(); });
  return Step::WaitForRestart;
}

SendThread::Step SendThread::AfterChunk() {
  const CommandKind kind = record_->chunks.Current()->kind;
  record_->chunks.Advance();
  if (record_->cancelled) return Cancelled(u"Interval");
  if (IsHalted()) return Reprint(u"Interval");
  if (!record_->IsJob() || kind == CommandKind::Plain) return Step::NextChunk;

  if (kind == CommandKind::PageMark) {
    Log(u"--,%X,,SendThread,SendEvent,WaitPrintPage, %d", record_->key);
  } else if (context_.GetPortInfo().Number(port_property::kWaitInsertion) == 0u) {
    return Step::NextChunk;
  } else {
    Log(u"--,%X,,SendThread,SendEvent,WaitInsertion, %d", record_->key);
  }
  return Step::WaitForPage;
}

SendThread::Step SendThread::WaitForPage() {
  const Confirmation confirmation = AwaitProcessId(callback_mode::kPageWait);
  if (confirmation == Confirmation::Cancelled) Log(u"--,%X,,SendThread,SendEvent,PrintCancel,WaitPID,%d", record_->key);
  if (confirmation != Confirmation::Printed) return Reprint(u"WaitPID");

  record_->chunks.ConfirmPage();
  if (record_->cancelled) return Cancelled(u"NextPrint");
  return IsHalted() ? Reprint(u"NextPrint") : Step::NextChunk;
}

SendThread::Step SendThread::WaitForRestart() {
  Wait(kInfinite, [this] { return !record_->errorPending && queue_.sendEnabled; });
  if (record_->cancelled) return Cancelled(u"BeforePrint");
  return record_->state == RecordState::Halted ? Step::Resume : Step::NextChunk;
}

SendThread::Step SendThread::Resume() {
  while (!CheckEnableSendToPrinter()) {
    if (record_->cancelled) return Cancelled(u"WaitKeep");
    LockNetworkPort();
  }
  record_->state = RecordState::Sending;
  if (EnableASB() || !record_->reprint) return Step::NextChunk;

  Log(u"--,%X,,SendThread,SendEvent,ASBSend,Reprint,%d,and Dummy Event", record_->key);
  record_->chunks.RewindToPageStart();
  queue_.CheckErrorWhileSending(event_id::kPowerOffNotice, {});
  return Step::NextChunk;
}

SendThread::Step SendThread::WaitForCompletion() {
  Log(u"--,%X,,SendThread,SendEvent,PrintCompleteWait,%d", record_->key);
  queue_.notices.NoticeCommandAsync(job_notice::kAllWritten, record_->key);
  const Confirmation confirmation = AwaitProcessId(callback_mode::kJobCompletion);
  if (confirmation == Confirmation::Cancelled) return Cancelled(u"WaitComplete");
  if (confirmation == Confirmation::Halted) return Reprint(u"WaitPID");

  Log(u"--,%X,,SendThread,SendEvent,PIDComplete,%d", record_->key);
  record_->state = RecordState::Done;
  queue_.notices.NoticeCommandAsync(job_notice::kPrinted, record_->key);
  return Step::End;
}

SendThread::Step SendThread::Cancelled(const char16_t* where) {
  Log(u"--,%X,,SendThread,SendEvent,PrintCancel,%s,%d", where, record_->key);
  return Step::End;
}

SendThread::Step SendThread::Reprint(const char16_t* where) {
  Log(u"--,%X,,SendThread,SendEvent,Reprint,%s,%d", where, record_->key);
  record_->chunks.RewindToPageStart();
  queue_.sendEnabled = true;
  return Step::WaitForRestart;
}

// ---- Exchanges with the printer ----

bool SendThread::CheckEnableSendToPrinter() {
  if (!IsPowerReady()) {
    Wait(kPowerPollMs, [this] { return IsPowerReady(); });
    return false;
  }
  // With answers of ours waiting, the command is filled first, so that they can follow the requests at once: a printer
  // that is handing over a reply answers nothing else until it has them, and we give a reply up after a silence.
  if (queue_.commandMayBeOpen && !queue_.betweenPages.empty()) {
    RecoverSilentPrinter();
    if (queue_.commandMayBeOpen) return false;
  }
  const AnswerWait waiting(context_, queue_.answers, callback_mode::kPrinterCheck);
  Log(u"--,%X,,CheckEnableSendToPrinter,SelectQX");
  if (!WriteWithin(kSelectPrinterCommand, kCheckWriteMs)) return false;
  queue_.answers.AwaitCheck(context_.GetModelInfo());
  if (!WriteWithin(kModelIdRequest, kCheckWriteMs)) return false;

  // Our requests are the first bytes after whatever came before, so what we owe the printer may follow them. A printer
  // that waits for one of our answers may answer nothing else until it has it.
  WaitBetweenPages(kCheckAnswerMs, [this] { return queue_.answers.Answered(); });
  if (record_->cancelled) return false;
  if (queue_.answers.Answered()) {
    queue_.commandMayBeOpen = false;  // it has read our request as a command of its own
    return true;
  }
  RecoverSilentPrinter();
  return false;
}

// The printer may be waiting for the rest of a command that an error cut short, and take our request for its data.
void SendThread::RecoverSilentPrinter() {
  if (IsRadioLink()) {
    Log(u"--,%X,,CheckEnableSendToPrinter,Check,BufferClear Recover for Reprint");
  } else {
    Log(u"--,%X,,CheckEnableSendToPrinter,Check,Null Recover for Reprint");
  }
  if (record_->cancelled) return;
  const Deadline deadline = platform::DeadlineIn(kRecoveryWriteMs);
  if (!WriteRecovery()) Wait(deadline.Remaining(platform::Ticks()));  // as WriteWithin does
}

// A slow port may take the zeros over several writes; they fill the command all the same. The clear command counts
// only whole.
bool SendThread::WriteRecovery() {
  const Bytes recovery = RecoveryBytes();
  const uint32_t written = WriteUnlocked(recovery, kRecoveryWriteMs).count;
  if (written == recovery.size() || !IsRadioLink()) queue_.recoveryWritten += written;
  if (queue_.recoveryWritten >= recovery.size()) queue_.commandMayBeOpen = false;
  return written == recovery.size();
}

// Zeros fill up a command that waits for its data, and are nothing to a printer that waits for a command; a radio
// link's printer instead empties its buffer.
Bytes SendThread::RecoveryBytes() const {
  return IsRadioLink() ? ClearCommand(context_.GetModelInfo()) : Bytes(kRecoveryZeros);
}

bool SendThread::EnableASB() {
  for (const auto& [name, command] : StatusReportCommands(context_.GetModelInfo())) {
    Log(u"--,%X,,CSendEvent::EnableASB,Check,Enable %s", name);
    const PortIoResult write = WriteRecordData(command, OnHalt::GoOn);
    if (write.error != 0 || write.count != command.size()) return false;
  }
  return true;
}

// Asks the printer to answer once it has printed everything before the request.
SendThread::Confirmation SendThread::AwaitProcessId(uint32_t mode) {
  const auto request = queue_.answers.AwaitProcessId(context_.GetModelInfo(), record_->key);
  if (!request) return Confirmation::Printed;

  const AnswerWait waiting(context_, queue_.answers, mode);
  WriteRecordData(*request, OnHalt::StopWriting);
  if (mode == callback_mode::kJobCompletion && !IsHalted()) record_->state = RecordState::Completing;
  // The page is out whole, and the printer may want our answer before it gives its own.
  WaitBetweenPages(kInfinite, [this] { return queue_.answers.Answered() || IsHalted(); });
  if (record_->cancelled) return Confirmation::Cancelled;
  return queue_.answers.Answered() ? Confirmation::Printed : Confirmation::Halted;
}

// ---- The port ----

// A network printer can be taken by another host. True when it is ours, or the port is of another kind.
bool SendThread::LockNetworkPort() {
  const CPortMonitor& port = context_.Port();
  if (holdsPort_ || port.GetPortType() != CPortMonitor::Type::Tcp || port.IsLocked()) return true;
  const platform::Unlocked unlocked(queue_.lock);
  holdsPort_ = PortLock(context_.GetLockHolder(), kPortLockMs) == 0;
  return holdsPort_;
}

bool SendThread::IsPowerReady() const { return context_.Port().LastPowerState() == PowerState::Ready; }

bool SendThread::IsRadioLink() const { return context_.Port().GetPortType() == CPortMonitor::Type::Bluetooth; }

bool SendThread::IsHalted() const { return queue_.IsHalted(*record_); }

// Has no time limit. The port forgets a cancel that comes before the write has begun, so it also asks the record.
PortIoResult SendThread::WriteRecordData(ByteView data, OnHalt onHalt) {
  const auto abandoned = [&] {
    const platform::Locked locked(queue_.lock);
    return record_->cancelled || (onHalt == OnHalt::StopWriting && IsHalted());
  };
  const PortIoResult write = WriteUnlocked(data, kInfinite, abandoned);
  record_->writeResult = write.error;
  return write;
}

bool SendThread::MayWriteOwnBytes() const {
  return !record_->errorPending && queue_.sendEnabled && !queue_.commandMayBeOpen;
}

// Once a page is out whole, nothing of ours can become part of one of its commands. The bytes leave the queue while
// the lock is given up; what the port did not take goes back to its front, before what came meanwhile.
bool SendThread::WriteBetweenPages(Abandon abandon) {
  const auto abandoned = [&] {
    const platform::Locked locked(queue_.lock);
    return abandon == Abandon::OnCancelOrHalt && (record_->cancelled || !MayWriteOwnBytes());
  };
  const Bytes bytes = std::exchange(queue_.betweenPages, {});
  const PortIoResult write = WriteUnlocked(bytes, kOwnBytesWriteMs, abandoned);
  Bytes unwritten = ToBytes(Slice(bytes, write.count));
  Append(unwritten, queue_.betweenPages);
  queue_.betweenPages = std::move(unwritten);
  return write.count == bytes.size();
}

// With another record behind it, this one leaves them to that record's check, which comes after whatever a cancel cut
// short. The last has no one to leave them to, and the printer may be waiting for them. Until this record is done no
// other can take its turn, and once it is, no more are taken. What the port does not take stays for the next job.
//
// The last job first fills the command that it may have left open, whether answers wait or not: what follows it is
// sent with no check before it, and an answer that is due only after the job has ended would go into that command.
void SendThread::WriteBetweenPagesBeforeLeaving() {
  const auto last = [this] { return queue_.HasTurn(*record_) && queue_.IsOnlyRunning(*record_); };
  if (last() && record_->IsJob() && queue_.commandMayBeOpen) WriteRecovery();
  while (!queue_.betweenPages.empty() && last() && !queue_.commandMayBeOpen && WriteBetweenPages(Abandon::Never)) {
  }
}

// A failure takes the whole time-out, so that the callers' retries never spin on a port that refuses at once.
bool SendThread::WriteWithin(ByteView data, uint32_t timeout) {
  if (record_->cancelled) return false;
  const Deadline deadline = platform::DeadlineIn(timeout);
  if (WriteUnlocked(data, timeout).count == data.size()) return true;
  Wait(deadline.Remaining(platform::Ticks()));
  return false;
}

PortIoResult SendThread::WriteUnlocked(ByteView data, uint32_t timeout, const std::function<bool()>& abandoned) {
  const platform::Unlocked unlocked(queue_.lock);
  return context_.Port().WriteWithTimeout(data, timeout, abandoned);
}

void SendThread::Wait(uint32_t timeout, const std::function<bool()>& done) {
  queue_.changed.WaitFor(queue_.lock, timeout, [&] { return record_->cancelled || done(); });
}

// A halt may have cut a page inside a command, and what we wrote now could become part of it; the check that resumes
// the job comes first.
void SendThread::WaitBetweenPages(uint32_t timeout, const std::function<bool()>& done) {
  const auto mayWrite = [this] { return !queue_.betweenPages.empty() && MayWriteOwnBytes(); };
  const Deadline deadline = platform::DeadlineIn(timeout);
  for (;;) {
    Wait(deadline.Remaining(platform::Ticks()), [&] { return done() || mayWrite(); });
    if (record_->cancelled || !mayWrite()) return;
    if (WriteBetweenPages(Abandon::OnCancelOrHalt)) continue;
    // A port that refuses at once is not asked again at once. What it did not take waits for the next time.
    if (done() || deadline.Reached(platform::Ticks())) return;
    Wait(std::min(kRewritePauseMs, deadline.Remaining(platform::Ticks())), done);
  }
}

}  // namespace ulvermon
