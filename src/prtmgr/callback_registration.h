#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "base/bytes.h"
#include "prtmgr/callback_mode.h"
#include "prtmgr/callback_registry.h"

namespace ulvermon {

class CPortContext;

// Delivers some events of a handle to a handler for as long as it lives:
//
//   platform::Event answered;
//   CCallbackRegistration listening(context, {event_id::kByteAnswer}, [&](uint32_t, ByteView) { answered.Set(); });
//
// The destructor waits for the handler's calls under way, so declare it after what the handler uses, and destroy it
// neither inside the handler nor under a lock that the handler takes. Keep a long-lived one in a std::optional.
class [[nodiscard]] CCallbackRegistration {
 public:
  using Handler = std::function<void(uint32_t eventId, ByteView data)>;

  // `flags` are callback_mode bits.
  CCallbackRegistration(const CPortContext& context, std::vector<uint32_t> eventIds, Handler handler,
                        uint32_t flags = 0);
  ~CCallbackRegistration();
  CCallbackRegistration(const CCallbackRegistration&) = delete;
  CCallbackRegistration& operator=(const CCallbackRegistration&) = delete;

 private:
  static void Forward(void* self, uint32_t eventId, const uint8_t* data, size_t size);
  void UnregisterAll();

  CCallbackRegistry& registry_;
  const uint64_t handleNumber_;
  const std::vector<uint32_t> eventIds_;
  const Handler handler_;
};

}  // namespace ulvermon
