#include "prtmgr/callback_registration.h"

#include <utility>

#include "base/scope_exit.h"
#include "prtmgr/port_context.h"

namespace ulvermon {

CCallbackRegistration::CCallbackRegistration(const CPortContext& context, std::vector<uint32_t> eventIds,
                                             Handler handler, uint32_t flags)
    : registry_(context.Registry()),
      handleNumber_(context.HandleNumber()),
      eventIds_(std::move(eventIds)),
      handler_(std::move(handler)) {
  ScopeExit undo([this] { UnregisterAll(); });
  for (const uint32_t eventId : eventIds_) registry_.RegisterWithFlags(handleNumber_, eventId, Forward, this, flags);
  undo.Dismiss();
}

CCallbackRegistration::~CCallbackRegistration() { UnregisterAll(); }

void CCallbackRegistration::Forward(void* self, uint32_t eventId, const uint8_t* data, size_t size) {
  static_cast<CCallbackRegistration*>(self)->handler_(eventId, {data, size});
}

void CCallbackRegistration::UnregisterAll() {
  for (const uint32_t eventId : eventIds_) registry_.Unregister(handleNumber_, eventId, Forward, this);
}

}  // namespace ulvermon
