#pragma once

#include <cstdint>
#include <deque>
#include <optional>

#include "platform/event.h"
#include "platform/lock.h"
#include "platform/thread.h"

namespace ulvermon {

class CPortContext;

// Tells the device manager how its jobs proceed. Notices are delivered in the order posted, on a thread of their own:
// the manager's callback gives commands to the send engine, so no poster may wait for it.
class CJobNotices {
 public:
  explicit CJobNotices(CPortContext& context) : context_(context) {}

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
  std::optional<Notice> TakeNotice();
  void NoticeCallBack(const Notice& notice);

  CPortContext& context_;
  platform::Lock lock_;  // a leaf; guards the queue and the changes of both events
  std::deque<Notice> queue_;
  platform::Event queued_;
  platform::Event drained_{platform::Event::Mode::Manual, true};
  platform::Thread thread_;
};

}  // namespace ulvermon
