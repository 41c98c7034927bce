#pragma once

#include <cstdint>
#include <functional>
#include <map>

#include "base/bytes.h"
#include "platform/lock.h"
#include "platform/thread.h"
#include "prtmgr/events/event_data.h"
#include "prtmgr/result.h"
#include "prtmgr/signalled_queue.h"

namespace ulvermon {

// Delivers events one at a time, in the order posted, on a thread of its own, and keeps the latest data of each id.
//
// Start and Stop belong to the owner, and Stop must not be called from a delivery; the rest is safe on any thread.
// lock_ comes before the queue's own lock, and is not held during a delivery.
class EventQueue {
 public:
  using Deliver = std::function<void(uint32_t eventId, ByteView data)>;

  EventQueue(const char* threadName, Deliver deliver) : threadName_(threadName), deliver_(std::move(deliver)) {}

  [[nodiscard]] bool Start();
  // Waits for the delivery under way, then drops the other events and the latest data.
  void Stop();

  // While stopped, the data is kept but not delivered.
  void Post(uint32_t eventId, CEventData data);
  // Delivers without keeping.
  void Pass(uint32_t eventId, CEventData data);

  // Reads what is kept under event_id::LatestOf(id): kNoValue when nothing is, kTruncated when only a part fits.
  PrtMgrResult GetLatest(uint32_t code, MutableByteView out, uint32_t* returned) const;
  void ClearLatest();

 private:
  struct Entry {
    uint32_t eventId;
    CEventData data;
  };

  void QueueThread();

  const char* const threadName_;
  const Deliver deliver_;

  // Guards the two below. queue_ is pushed to under it too, so that nothing slips in after a Stop.
  mutable platform::Lock lock_;
  bool started_ = false;
  std::map<uint32_t, CEventData> latest_;
  SignalledQueue<Entry> queue_;

  platform::Thread thread_;
};

}  // namespace ulvermon
