#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "base/bytes.h"
#include "platform/thread.h"
#include "ports/port_monitor.h"
#include "prtmgr/send/send_record.h"

namespace ulvermon {

class CPortContext;
class SendQueue;

// The thread that takes one record to the printer. A job goes through all of these steps; a synchronous send skips the
// checks and the waits for the printer, and a cancel leads from every step to End.
//
//   WaitForTurn -> PrePrintCheck -> NextChunk -> WaitForCompletion -> End
//                                    |  ^   ^
//                           WriteChunk  |   Resume <- WaitForRestart <- a halt, or a failed write
//                                    v  |
//                               AfterChunk (-> WaitForPage)
//
// The steps run under the queue's lock and give it up only to write or to wait. The record's cancel flag is the
// thread's stop signal: every wait and every write watches it.
class SendThread {
 public:
  SendThread(CPortContext& context, SendQueue& queue, std::shared_ptr<SendRecord> record);

  [[nodiscard]] bool Start();
  bool Running() const { return thread_.Running(); }

 private:
  enum class Step {
    WaitForTurn,
    PrePrintCheck,
    NextChunk,
    WriteChunk,
    AfterChunk,
    WaitForPage,
    WaitForRestart,
    Resume,
    WaitForCompletion,
    End,
  };
  enum class Confirmation { Printed, Halted, Cancelled };
  enum class OnHalt { StopWriting, GoOn };
  enum class Abandon { OnCancelOrHalt, Never };

  void Run();
  void Finish();
  Step Take(Step step);

  Step WaitForTurn();
  Step PrePrintCheck();
  Step NextChunk();
  Step WriteChunk();
  Step AfterFailedWrite(uint32_t written);
  Step AfterChunk();
  Step WaitForPage();
  Step WaitForRestart();
  Step Resume();
  Step WaitForCompletion();

  // Both log where the send was, and answer the next step.
  Step Cancelled(const char16_t* where);
  Step Reprint(const char16_t* where);

  bool CheckEnableSendToPrinter();
  void RecoverSilentPrinter();
  Bytes RecoveryBytes() const;
  // Writes them once, and notes what went out of them since a command may have been left open. True when all went out.
  bool WriteRecovery();
  bool EnableASB();
  Confirmation AwaitProcessId(uint32_t mode);

  bool LockNetworkPort();
  bool IsPowerReady() const;
  bool IsHalted() const;
  bool IsRadioLink() const;

  PortIoResult WriteRecordData(ByteView data, OnHalt onHalt);
  // Whether our own bytes may go out now: no halt is pending, and no command is left open.
  bool MayWriteOwnBytes() const;
  // Writes what waits to go between two pages, for no longer than the leaving write may take; only where none of this
  // job's pages is on its way. True when all of it went out.
  bool WriteBetweenPages(Abandon abandon);
  // The last record writes what is left of them before it ends, cancelled or not.
  void WriteBetweenPagesBeforeLeaving();
  bool WriteWithin(ByteView data, uint32_t timeout);
  // Gives up the queue's lock for the write.
  PortIoResult WriteUnlocked(ByteView data, uint32_t timeout, const std::function<bool()>& abandoned = {});
  // Waits until `done` holds, the record is cancelled or the time is up.
  void Wait(
      uint32_t timeout, const std::function<bool()>& done = [] { return false; });
  // The same, for where none of this job's pages is on its way: meanwhile, and before it returns, writes what waits to
  // go between two pages, unless a halt is pending.
  void WaitBetweenPages(uint32_t timeout, const std::function<bool()>& done);

  template <class... Args>
  void Log(const char16_t* format, const Args&... args) const;

  CPortContext& context_;
  SendQueue& queue_;
  const std::shared_ptr<SendRecord> record_;
  bool holdsPort_ = false;
  platform::Thread thread_;
};

}  // namespace ulvermon
