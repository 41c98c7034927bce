#include "prtmgr/callback_registry.h"

#include "prtmgr/callback_manager.h"

namespace ulvermon {

PrtMgrResult CCallbackRegistry::RegisterWithFlags(uint64_t handleNumber, uint32_t eventId, EventCallback callback,
                                                  void* context, uint32_t flags) {
  if (!callback) return prtmgr_result::kBadArgument;
  platform::Locked locked(lock_);
  auto& manager = entries_[handleNumber].manager;
  if (!manager) manager = std::make_shared<CCallbackManager>();
  manager->RegisterCallback(eventId, callback, context, flags);
  return prtmgr_result::kOk;
}

PrtMgrResult CCallbackRegistry::Unregister(uint64_t handleNumber, uint32_t eventId, EventCallback callback,
                                           void* context) {
  if (!callback) return prtmgr_result::kBadArgument;
  if (const auto manager = Find(handleNumber).manager) manager->UnregisterCallback(eventId, callback, context);
  return prtmgr_result::kOk;
}

void CCallbackRegistry::Notify(uint32_t eventId, ByteView data, uint64_t handleNumber) {
  const Entry entry = Find(handleNumber);
  if (entry.manager) entry.manager->NoticeEvent(eventId, data, entry.mode);
}

void CCallbackRegistry::SetMode(uint64_t handleNumber, uint32_t value) {
  constexpr uint32_t kBitsToAdd = 0xFFFF;
  platform::Locked locked(lock_);
  uint32_t& mode = entries_[handleNumber].mode;
  if (value == 0) {
    mode = 0;
  } else if (value & kBitsToAdd) {
    mode |= value;
  } else {
    mode &= ~(value >> 16);
  }
}

bool CCallbackRegistry::IsInCallback(uint64_t handleNumber) const {
  const auto manager = Find(handleNumber).manager;
  return manager && manager->IsInCallback();
}

void CCallbackRegistry::Forget(uint64_t handleNumber) {
  platform::Locked locked(lock_);
  entries_.erase(handleNumber);
}

CCallbackRegistry::Entry CCallbackRegistry::Find(uint64_t handleNumber) const {
  platform::Locked locked(lock_);
  const auto found = entries_.find(handleNumber);
  return found == entries_.end() ? Entry{} : found->second;
}

}  // namespace ulvermon
