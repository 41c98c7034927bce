#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "base/bytes.h"
#include "base/deadline.h"
#include "platform/lock.h"
#include "platform/thread.h"
#include "prtmgr/events/event_queue.h"
#include "prtmgr/result.h"
#include "prtmgr/signalled_queue.h"

namespace ulvermon {

class CEventManager;
class CMonitorSession;
class CPortContext;
class CSendEvent;

// What CStatusEventManager::PostStatus can be asked for.
namespace status_input {
constexpr uint32_t kPowerState = 0x40000000;  // one value: the port's power state
constexpr uint32_t kNullSend = 0x20000002;
constexpr uint32_t kPortSignal = 0x40000002;  // two values; the second is posted
constexpr uint32_t kNotReady = 0x40000004;
constexpr uint32_t kCheckDevice = 0x40000005;
}  // namespace status_input

// Turns the port's power states and the send engine's requests into status events, on its input thread; delivers
// those and the device check's in order; and keeps the latest of each. A line that stays down for the port's power-off
// time-out is reported as a power loss.
//
// Its input thread runs the send engine's recovery after a halt and asks the session for a device check; its notice
// thread shows each notice to the event manager before the callbacks. The event manager is built before this one, the
// send engine and the session after it; neither thread runs before Start.
//
// Start and Stop belong to the monitoring session; the rest is safe on any thread, and none of it waits for a
// callback. Lock order: the port's callback lock, lock_, the notice queue's lock; the input queue's lock is a leaf.
// The input thread holds none of them while it calls the send engine or the session.
class CStatusEventManager {
 public:
  CStatusEventManager(CPortContext& context, CEventManager& events, CSendEvent& sendEngine, CMonitorSession& session);
  ~CStatusEventManager();

  // False when a thread cannot be had. What did start idles until the next Start or Stop.
  [[nodiscard]] bool Start();
  // Also forgets the latest values.
  void Stop();

  void PostStatus(uint32_t code, std::vector<uint32_t> values = {});

  // Keeps the data as the id's latest, and delivers it while started.
  void PostEvent(uint32_t eventId, ByteView data);
  void PostNumber(uint32_t eventId, uint32_t value) { PostEvent(eventId, ImageOf(value)); }

  // Posts the power state that the port last read, unless it has reported a change since the start.
  void PostCurrentPowerState();

  PrtMgrResult GetLatest(uint32_t code, MutableByteView out, uint32_t* returned) const {
    return notices_.GetLatest(code, out, returned);
  }

 private:
  struct Input {
    uint32_t code;
    std::vector<uint32_t> values;
  };

  void OnPortStatus(uint32_t powerState) { PostStatus(status_input::kPowerState, {powerState}); }
  void InputThread();
  void HandleInput(const Input& input);
  void HandlePowerState(uint32_t state);
  uint32_t TimeToPowerOff() const;
  void Deliver(uint32_t eventId, ByteView data);

  CPortContext& context_;
  CEventManager& events_;
  CSendEvent& sendEngine_;
  CMonitorSession& session_;
  bool listening_ = false;  // to the port
  EventQueue notices_;
  SignalledQueue<Input> inputs_;

  platform::Lock lock_;  // guards the one below, and keeps notices that belong together from being split
  bool portHasReported_ = false;

  // The input thread's own.
  bool lineDown_ = false;
  std::optional<Deadline> powerOffDue_;

  platform::Thread inputThread_;
};

}  // namespace ulvermon
