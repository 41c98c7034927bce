#pragma once

#include <cstdint>
#include <map>
#include <memory>

#include "base/bytes.h"
#include "base/control_codes.h"
#include "platform/lock.h"
#include "prtmgr/callback_mode.h"
#include "prtmgr/result.h"

namespace ulvermon {

class CCallbackManager;

// The callbacks and the callback mode of every handle in the process. Inside the printer manager, register through a
// CCallbackRegistration.
//
// Safe on any thread. Lock order: lock_, then a manager's lock; neither is held while a callback runs.
class CCallbackRegistry {
 public:
  PrtMgrResult Register(uint64_t handleNumber, uint32_t eventId, EventCallback callback, void* context) {
    return RegisterWithFlags(handleNumber, eventId, callback, context, 0);
  }
  PrtMgrResult RegisterWithFlags(uint64_t handleNumber, uint32_t eventId, EventCallback callback, void* context,
                                 uint32_t flags);

  // Waits for this registration's calls on other threads: hold no lock that the callback takes.
  PrtMgrResult Unregister(uint64_t handleNumber, uint32_t eventId, EventCallback callback, void* context);

  // Returns when every callback has: hold no lock that one of them takes.
  void Notify(uint32_t eventId, ByteView data, uint64_t handleNumber);

  // Adds callback_mode bits, takes them out when given as callback_mode::Clear(bits), or clears them all with 0.
  void SetMode(uint64_t handleNumber, uint32_t value);

  bool IsInCallback(uint64_t handleNumber) const;

  // Drops the callbacks and the mode of a handle that has closed.
  void Forget(uint64_t handleNumber);

 private:
  struct Entry {
    std::shared_ptr<CCallbackManager> manager;  // shared with the deliveries under way
    uint32_t mode = 0;
  };

  Entry Find(uint64_t handleNumber) const;

  mutable platform::Lock lock_;  // guards entries_
  std::map<uint64_t, Entry> entries_;
};

}  // namespace ulvermon
