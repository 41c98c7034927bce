#pragma once

#include "monitor/link/device_link.h"
#include "monitor/status/spooler_status.h"
#include "platform/event.h"
#include "platform/thread.h"

namespace ulvermon {

// Times a power-off: after a short grace the printer shows as offline, and after the port's power-off time as not
// available, unless the power returns first.
//
// Its thread needs statusLock to show either, and power events arrive holding that lock. So an event never waits for
// the thread: it leaves word, under statusLock, and a running thread starts over or ends by itself.
class OfflineHandler {
 public:
  OfflineHandler(DeviceLink& link, SpoolerStatus& status) : link_(link), status_(status) {}
  ~OfflineHandler() { Stop(); }

  // Starts the timing, or starts it over.
  void OnPowerOff();
  void OnPowerOn();

  // Joins the thread. Call it without statusLock, once no more events can come.
  void Stop();

 private:
  void OffOfflineHandler();
  bool TakePowerOff();
  void OffOfflineWait();

  DeviceLink& link_;
  SpoolerStatus& status_;

  // Guarded by statusLock.
  bool powerOffPending_ = false;
  bool running_ = false;
  platform::Event offlineStopEvent_;  // the timing under way no longer counts

  platform::Thread thread_;
};

}  // namespace ulvermon
