#pragma once

#include <memory>
#include <string>

#include "monitor/call_gate.h"
#include "monitor/event_listener.h"
#include "monitor/info/info_reader.h"
#include "monitor/jobs/document_flow.h"
#include "monitor/jobs/job_control.h"
#include "monitor/link/device_link.h"
#include "monitor/status/device_events.h"
#include "monitor/status/offline_handler.h"
#include "monitor/status/spooler_status.h"
#include "platform/lock.h"

namespace ulvermon {

// Serves one open port. It owns the way to the device and the parts that use it, and sees to their life: which calls
// may come in, and in what order things stop.
//
// Five kinds of thread meet here: the spooler's, those that deliver device events, the job watch, the offline handler
// and the information reader. Lock order: openLock_, then JobControl's jobLock, then SpoolerStatus's statusLock. No
// thread that still has work to do is ever joined under one of them.
//
// A manager that was opened must be closed before it is destroyed.
class CDeviceManager {
 public:
  // The manager for one of the driver's own ports. Null when the printer has no driver name, or when the port below
  // does not open and is not one that may come later (a name with "@").
  static std::shared_ptr<CDeviceManager> Create(const PortArguments& arguments);

  CDeviceManager(std::unique_ptr<DeviceLink> link, std::u16string driverName);
  virtual ~CDeviceManager() = default;

  // Connects to the device and starts listening to it, once. After a failure each job tries again.
  bool Open();

  // Turns new calls away, sees the jobs out, stops every thread and lets go of the device. Call it once.
  void Close();

  // These three fail with the reason in the thread's last error.
  bool StartDocPort(const JobRequest& job);
  bool WritePort(ByteView data, uint32_t& written);
  bool EndDocPort();

  // Asks the device anew who it is and how it is. False only when the port is closing.
  bool IdentifyDevice();

 protected:
  // Empty when the printer cannot be read.
  static std::u16string ReadDriverName(const char16_t* printerName);

 private:
  static void EventHandler(void* context, uint32_t eventId, const uint8_t* data, size_t size) noexcept;

  EventRegistration Registration() const { return {EventHandler, listener_.Context()}; }
  void StopListening();

  const std::unique_ptr<DeviceLink> link_;
  CallGate spoolerCalls_;
  platform::Lock openLock_;
  bool opened_ = false;  // guarded by openLock_

  SpoolerStatus status_{*link_};
  JobControl jobs_{*link_, status_};
  DocumentFlow documents_{*link_, status_, jobs_};
  OfflineHandler offlineHandler_{*link_, status_};
  InfoReader infoReader_;
  DeviceEvents events_{*link_, status_, jobs_, offlineHandler_, infoReader_};
  // Last, so that it stops before anything that a delivery reaches is destroyed.
  EventListener listener_;
};

}  // namespace ulvermon
