#pragma once

#include <cstdint>

#include "netio/port_control_manager.h"
#include "netio/result.h"
#include "netio/sync_event.h"
#include "netio/worker_thread.h"
#include "platform/lock.h"
#include "platform/power_window.h"

namespace ulvermon::netio {

// Runs the thread whose hidden window hears the system's power broadcasts, and passes suspend and resume on to the
// ports. Without a window the library works all the same, only deaf to them. Create and Destroy belong to the owner.
class CSystemEventManager {
 public:
  // `ports` must outlive this object.
  explicit CSystemEventManager(CPortControlManager& ports) : ports_(ports) {}
  ~CSystemEventManager() { Destroy(); }

  Result Create();
  // Returns when the thread has ended, even if it was still making its window.
  Result Destroy();

 private:
  void MsgThread();
  void WinMsg(platform::WindowMessage message, uint64_t wParam);
  void SetWindow(platform::PowerWindow* window);
  bool PostClose();

  CPortControlManager& ports_;
  platform::Lock windowLock_;                // a leaf
  platform::PowerWindow* window_ = nullptr;  // the thread's own, while its message loop runs
  CSyncEvent windowSettled_;                 // the thread has its window, or will never have one
  CWorkerThread thread_;
};

}  // namespace ulvermon::netio
