#pragma once

#include <cstdint>
#include <list>
#include <memory>
#include <optional>

#include "base/bytes.h"
#include "platform/event.h"
#include "prtmgr/callback_registration.h"
#include "prtmgr/result.h"
#include "prtmgr/send/command_analyzer.h"
#include "prtmgr/send/send_queue.h"
#include "prtmgr/send/send_thread.h"

namespace ulvermon {

class CPortContext;
class CStatusEventManager;

// The answer to CSendEvent::Start.
struct SendStart {
  PrtMgrResult result = prtmgr_result::kOk;  // a failure queued nothing, and leaves nothing to remove
  bool joinedJob = false;                    // the bytes went to the open job: nothing to wait for or remove
};

// What becomes of a send's bytes while a job is open.
enum class InJob {
  Join,          // the caller's data: they become part of the job
  BetweenPages,  // our own answers to the printer: written once, between two of the job's pages
};

// How a synchronous send ended.
struct SendEnd {
  uint32_t written = 0;      // page marks are not written and not counted
  uint32_t writeResult = 0;  // the port's error code of a failed write
  bool complete = false;     // false when a write failed or fell short, or a cancel came first
};

// The send engine of a handle: the only way by which bytes reach its printer. It serves one synchronous send, whose
// caller waits for it, or any number of print jobs, which go out in the background in the order of their starts. Each
// has a record and a thread of its own.
//
// Besides the context's own port, lock holder, model and registry, the engine calls the status event manager, built
// before it: its queue asks that manager for the recovery after a halt, and the engine reads the device state through
// the context's control codes (QueryNumber), which that manager answers.
//
// WatchErrors, UnwatchErrors and Shutdown belong to the handle; the rest is safe on any thread, also in a callback.
// The queue's lock guards the members that change.
class CSendEvent {
 public:
  // The context and the status event manager must stay alive until Shutdown has returned.
  CSendEvent(CPortContext& context, CStatusEventManager& statusEvents);
  ~CSendEvent();

  // Registers and removes the callbacks through which the engine hears the printer.
  void WatchErrors();
  void UnwatchErrors();

  // Cancels every send, refuses new ones and joins the engine's threads. May be called again.
  void Shutdown();

  SendState GetSendState() const;
  // The job that takes data; 0 when there is none.
  uint32_t GetCurrentJobId() const;

  // Idle: starts a synchronous send under `key`, which the caller must end with RemoveRecord. Job open: the bytes
  // join the job `key`, and are refused when it takes no more data, or they wait to go between its pages, as `inJob`
  // says. Refused while a synchronous send runs.
  SendStart Start(uint32_t key, ByteView data, InJob inJob);

  // Set once the send has ended; null without such a send.
  std::shared_ptr<const platform::Event> EndSignal(uint32_t key) const;
  // Waits for the end of the synchronous send (cancel it first when it is late) and forgets it.
  SendEnd RemoveRecord(uint32_t key);
  PrtMgrResult CancelSending(uint32_t key);

  // Opens a job. kBusy while the printer is not ready, is being checked or takes a synchronous send.
  PrtMgrResult StartAsync(uint32_t jobId);
  // Lets the pages of the current job be sent again after a warning or a failed write.
  void AllowReprint();
  // No more data will come. A job that never had any is dropped without a notice.
  void EndAsync(uint32_t jobId);
  // Lets a halted job go on from the start of its page.
  void RestartAsync(uint32_t jobId);

  // For the device check, whose commands would otherwise end up inside a job: waits until the engine is idle, and
  // refuses new jobs until ReleaseJobs. False when `stop` or the handle's close came first.
  [[nodiscard]] bool HoldJobs(const platform::Event& stop);
  void ReleaseJobs();

  // The recovery after a halt, which the status event manager runs.
  PrtMgrResult NullSend();

 private:
  // These expect the lock held.
  SendStart JoinJob(uint32_t jobId, ByteView data);
  SendStart PutBetweenPages(ByteView data);
  void AppendData(SendRecord& record, ByteView data);
  PrtMgrResult Launch(const std::shared_ptr<SendRecord>& record);
  std::shared_ptr<SendRecord> FindJob(uint32_t jobId) const;

  void OnSendStatus(uint32_t eventId, ByteView data);
  void OnAnswer(uint32_t eventId, ByteView data);
  void ClearPrinterBuffer();
  // Whether a halt is still to be recovered from; true only once for each halt.
  bool TakeRecovery();
  void EnableSending();

  CPortContext& context_;
  SendQueue queue_;
  CCommandAnalyzer analyzer_;
  uint32_t currentJobId_ = 0;
  bool jobsHeld_ = false;
  bool shutDown_ = false;
  std::list<SendThread> threads_;  // one that has ended is joined at the next start

  std::optional<CCallbackRegistration> errorWatch_;
  std::optional<CCallbackRegistration> answerWatch_;
};

}  // namespace ulvermon
