#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/bytes.h"
#include "base/port_properties.h"
#include "platform/lock.h"
#include "prtmgr/result.h"

namespace ulvermon {

class CPortMonitor;

// Values of port_property::kMonitoringStatus. With any other, the first lock starts monitoring for good.
namespace monitoring_status {
constexpr uint32_t kWhileLocked = 0;
constexpr uint32_t kAlways = 1;
constexpr uint32_t kOnDemand = 2;  // from a lock until the printer is off and nobody holds it
}  // namespace monitoring_status

// The named properties of a port. The two names of the device live here and die with the handle; whatever else is kept
// lives in the port's registry settings. A key's leading slash may be left out. Safe on any thread.
//
// A value that is not stored answers kNotStored; a key that the operation does not know, kBadArgument.
class CPortInfo {
 public:
  explicit CPortInfo(CPortMonitor& port) : port_(port) {}

  PrtMgrResult GetNumberProperty(std::u16string_view key, uint32_t& value) const;
  PrtMgrResult SetNumberProperty(std::u16string_view key, uint32_t value);
  PrtMgrResult GetStringProperty(std::u16string_view key, std::u16string& value) const;
  PrtMgrResult SetStringProperty(std::u16string_view key, std::u16string_view value);
  PrtMgrResult GetDataProperty(std::u16string_view key, Bytes& value) const;
  PrtMgrResult SetDataProperty(std::u16string_view key, ByteView value);

  // The same reads, for a caller that does not care why one failed.
  std::optional<uint32_t> Number(std::u16string_view key) const;
  std::optional<std::u16string> String(std::u16string_view key) const;

 private:
  std::optional<uint32_t> DefaultNumber(std::u16string_view key) const;

  CPortMonitor& port_;
  mutable platform::Lock lock_;  // a leaf; guards the two names
  std::u16string modelName_;
  std::u16string deviceName_;
};

// The key in a path of the form [family/][port name]/key, without its slash. Nothing when a port name ends the path.
std::optional<std::u16string_view> SplitPropertyPath(std::u16string_view path);

}  // namespace ulvermon
