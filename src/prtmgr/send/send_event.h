#pragma once

#include <cstdint>
#include <memory>
#include <span>

namespace ulvermon {

class CPortContext;

enum class SendState : uint32_t { Idle = 0, Synchronous = 1, Job = 2 };

// The answer to CSendEvent::Start.
struct SendStart {
  uint32_t result = 0;     // not 0: nothing was queued and there is nothing to remove
  bool joinedJob = false;  // the bytes belong to the open job: there is nothing to wait for or remove
};

// How a synchronous send ended.
struct SendOutcome {
  uint32_t written = 0;      // page marks are not written and not counted
  uint32_t writeResult = 0;  // the port's error code of a failed write
  bool complete = false;     // false when a write failed or fell short, or a cancel came first
};

// The send engine of a handle: the only way by which bytes reach its printer. Any thread may call it.
class CSendEvent {
 public:
  // The context, with its registry and managers, must stay alive until Shutdown has returned.
  explicit CSendEvent(CPortContext& context);
  ~CSendEvent();

  // Registers and removes the engine's callbacks, under the context's handle number.
  void WatchErrors();
  void UnwatchErrors();

  // Cancels every send, refuses new ones and joins the engine's threads. A handle's close calls it right after
  // UnwatchErrors, before the session stops. May be called again.
  void Shutdown();

  SendState GetSendState() const;
  uint32_t GetCurrentJobId() const;

  // Idle: starts a synchronous send under `key`, which the caller must end with RemoveRecord. Job open: the bytes
  // join the job `key`, and are refused when it takes no more data. Refused while a synchronous send runs.
  SendStart Start(uint32_t key, std::span<const uint8_t> data);
  // True when the synchronous send has ended within the time-out.
  bool WaitForSend(uint32_t key, uint32_t timeout);
  // Waits for the end of the synchronous send (cancel it first when it is late) and forgets it.
  SendOutcome RemoveRecord(uint32_t key);
  uint32_t CancelSending(uint32_t key);

  // The recovery after a halt; the status event manager runs it for the request 0x20000002.
  uint32_t NullSend();

 private:
  struct Engine;
  std::unique_ptr<Engine> engine_;
};

}  // namespace ulvermon
