#pragma once

#include <cstdint>
#include <string>

#include "base/bytes.h"
#include "base/format.h"
#include "monitor/info/info_reader.h"
#include "monitor/jobs/job_control.h"
#include "monitor/link/device_link.h"
#include "monitor/status/offline_handler.h"
#include "monitor/status/spooler_status.h"

namespace ulvermon {

// Turns what the device reports into printer status bits and job actions. Events may come on any number of threads
// at once; statusLock guards the picture of the device that is kept here.
class DeviceEvents {
 public:
  DeviceEvents(DeviceLink& link, SpoolerStatus& status, JobControl& jobs, OfflineHandler& offlineHandler,
               InfoReader& infoReader)
      : link_(link), status_(status), jobs_(jobs), offlineHandler_(offlineHandler), infoReader_(infoReader) {}

  // An event whose data has the wrong size is dropped.
  void Dispatch(uint32_t eventId, ByteView data);

  // Reads the device's name and its present states, and handles them as if they had been reported.
  void IdentifyDevice();

  void OnConnectionState(uint32_t state);

 private:
  template <class Value>
  void Deliver(void (DeviceEvents::*handler)(Value), ByteView data);

  void OnDeviceChanged(const std::u16string& name);
  void OnDeviceState(uint32_t state);
  void OnAsb(uint32_t asb);
  void OnAsbInk(uint16_t ink);
  void OnAsbExt(uint16_t extended);
  void OnOfflineState(ByteView record);
  void OnPortPower(uint32_t power);
  void OnCommandAsync(ByteView words);

  Verbatim PortName() const { return Verbatim(link_.CopyNameString()); }

  DeviceLink& link_;
  SpoolerStatus& status_;
  JobControl& jobs_;
  OfflineHandler& offlineHandler_;
  InfoReader& infoReader_;

  uint32_t deviceState_ = device_state::kNotReady;
  bool portPowerOff_ = true;
  bool asbOffline_ = true;
};

}  // namespace ulvermon
