#include "prtmgr/events/event_queue.h"

#include <exception>
#include <utility>

#include "prtmgr/event_ids.h"

namespace ulvermon {

bool EventQueue::Start() {
  platform::Locked locked(lock_);
  if (!started_) started_ = thread_.Start(threadName_, [this] { QueueThread(); });
  return started_;
}

void EventQueue::Stop() {
  thread_.Stop();
  platform::Locked locked(lock_);
  started_ = false;
  queue_.Clear();
  latest_.clear();
}

void EventQueue::Post(uint32_t eventId, CEventData data) {
  platform::Locked locked(lock_);
  latest_[event_id::LatestOf(eventId)] = data;
  Pass(eventId, std::move(data));
}

void EventQueue::Pass(uint32_t eventId, CEventData data) {
  platform::Locked locked(lock_);
  if (!started_) return;
  queue_.Push({eventId, std::move(data)});
}

PrtMgrResult EventQueue::GetLatest(uint32_t code, MutableByteView out, uint32_t* returned) const {
  if (!out.data() && !returned) return prtmgr_result::kBadArgument;
  platform::Locked locked(lock_);
  const auto found = latest_.find(code);
  if (returned) *returned = found == latest_.end() ? 0 : static_cast<uint32_t>(found->second.size());
  if (found == latest_.end()) return prtmgr_result::kNoValue;
  if (CopyBytes(out, found->second) < found->second.size()) return prtmgr_result::kTruncated;
  return out.data() ? prtmgr_result::kOk : prtmgr_result::kBadArgument;
}

void EventQueue::ClearLatest() {
  platform::Locked locked(lock_);
  latest_.clear();
}

void EventQueue::QueueThread() {
  while (platform::WaitAny({&thread_.StopSignal(), &queue_.Queued()}) != 0u) {
    try {
      if (const auto entry = queue_.Take()) deliver_(entry->eventId, entry->data);
    } catch (const std::exception&) {
      // Out of memory: this event is lost, the next may fare better.
    }
  }
}

}  // namespace ulvermon
