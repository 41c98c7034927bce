#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>

#include "modeldb/model_database.h"
#include "monitor/link/device_link.h"
#include "platform/lock.h"
#include "platform/thread.h"

namespace ulvermon {

// Learns what the connected device can do, and writes it into the driver data of the port's printers. Its thread tries
// every few seconds until one pass gets through, and takes neither jobLock nor statusLock.
class InfoReader {
 public:
  InfoReader(DeviceLink& link, std::u16string driverName) : link_(link), driverName_(std::move(driverName)) {}

  // Does nothing while the thread runs, or after Stop.
  void Start();
  // Joins the thread, for good.
  void Stop();

 private:
  // A property of the device. Neither `value` nor `failed` when the model does not have it.
  template <class Value>
  struct Reading {
    Reading() = default;
    Reading(std::optional<Value> answer) : value(std::move(answer)), failed(!value) {}

    std::optional<Value> value;
    bool failed = false;
  };

  void CheckInfoData();
  // False asks for another try.
  bool CheckInfoDataInner(const CModelDatabase& model);

  Reading<uint32_t> GetColumnMode(const CModelDatabase& model);
  Reading<std::u16string> GetFontInformation(const CModelDatabase& model);
  Reading<uint32_t> GetDeflateSupport(const CModelDatabase& model);
  Reading<std::u16string> GetPortType();
  Reading<uint32_t> GetResolution(const CModelDatabase& model);

  DeviceLink& link_;
  const std::u16string driverName_;
  platform::Lock startLock_;  // a leaf; keeps starts apart from each other and from the stop
  platform::Thread thread_;
};

}  // namespace ulvermon
