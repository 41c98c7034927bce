#pragma once

#include <cstdint>

#include "platform/event.h"
#include "platform/lock.h"
#include "platform/thread.h"
#include "prtmgr/signalled_queue.h"

namespace ulvermon {

class CPortContext;

// Tells the device manager how its jobs proceed. Notices are delivered in the order posted, on a thread of their own:
// the manager's callback gives commands to the send engine, so no poster may wait for it.
class JobNotices {
 public:
  explicit JobNotices(CPortContext& context) : context_(context) {}

  // True when the delivery thread runs. Start and Stop belong to the owner; Stop drops what is still queued.
  [[nodiscard]] bool Start();
  void Stop() { thread_.Stop(); }

  // `kind` is a job_notice value. Safe on any thread and under any lock.
  void NoticeCommandAsync(uint32_t kind, uint32_t jobId);

  // Set while no notice is queued or being delivered.
  const platform::Event& Drained() const { return drained_; }

 private:
  // The data of the event PHE_COMMAND_ASYNC.
  struct Notice {
    uint32_t kind;
    uint32_t jobId;
    uint32_t unused;
    uint32_t awaitsPrinter;  // the job's time-out starts to run
    uint32_t stillSending;   // the job has no time-out; with neither, a notice closes it
  };

  void DeliveryThread();
  void NoticeCallBack(const Notice& notice);

  CPortContext& context_;
  // Comes before the queue's lock. Held over a push and the reset of drained_, and over the look at an empty queue
  // that sets it again, so that drained_ is never set while a notice waits.
  platform::Lock lock_;
  SignalledQueue<Notice> queue_;
  platform::Event drained_{platform::Event::Mode::Manual, true};
  platform::Thread thread_;
};

}  // namespace ulvermon
