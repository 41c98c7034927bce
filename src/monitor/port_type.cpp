#include "monitor/port_type.h"

#include <algorithm>

#include "base/text.h"
#include "platform/spooler.h"

namespace ulvermon {
namespace {

constexpr struct {
  std::u16string_view prefix;
  PortType type;
} kLocalPorts[] = {{u"COM", PortType::Serial}, {u"LPT", PortType::Parallel}, {u"USB", PortType::Usb}};

}  // namespace

PortType GetPortTypeFromName(const char16_t* portName) {
  if (portName == nullptr) return PortType::Unsupported;
  const std::u16string_view name = portName;
  if (StartsWithIgnoreCase(name, kOwnPortPrefix)) return PortType::Own;

  const std::vector<platform::PortListing> ports = platform::ListPorts();
  const auto listed = std::ranges::find(ports, name, &platform::PortListing::name);
  if (listed == ports.end()) return PortType::Unsupported;

  for (const auto& [prefix, type] : kLocalPorts) {
    if (StartsWithIgnoreCase(name, prefix)) return type;
  }
  return EqualsIgnoreCase(listed->monitorName, u"tcpmon.dll") ? PortType::StandardTcp : PortType::Unsupported;
}

}  // namespace ulvermon
