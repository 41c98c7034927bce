#pragma once

#include <gmock/gmock.h>

#include <ostream>
#include <string>
#include <vector>

#include "base/power_report.h"
#include "base/text.h"
#include "fakes/spooler.h"
#include "platform/lock.h"
#include "platform/registry.h"
#include "ports/port_monitor.h"

// What the tests of the ports share, in the simulation and under Wine.
namespace ulvermon {

inline constexpr char16_t kMonitorKey[] = u"SYSTEM\\CurrentControlSet\\Control\\Print\\Monitors\\Ulvermon";
inline constexpr char16_t kSerialPortsKey[] = u"SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\Ports";

inline void PrintTo(const PortIoResult& result, std::ostream* out) {
  *out << "error " << result.error << ", count " << result.count;
}

inline PortIoResult Moved(uint32_t count) { return {0, count}; }

inline void PutNumber(const std::u16string& key, const std::u16string& name, uint32_t value) {
  ASSERT_TRUE(platform::WriteRegistry(key, name, platform::ValueType::Number, ImageOf(value)));
}

inline void PutText(const std::u16string& key, const std::u16string& name, std::u16string_view text) {
  ASSERT_TRUE(platform::WriteRegistry(key, name, platform::ValueType::Text, BytesFromText(text)));
}

// Gives the port a printer "Till" and its name.
inline void Attach(CPortMonitor& port, const std::u16string& name, Handle portMonitor = nullptr,
                   const MonitorTable& below = {}) {
  fakes::Spooler().AddPrinter({.portNames = name});
  ASSERT_TRUE(port.AttachSpooler(nullptr, portMonitor, u"Till", &below));
  port.SetPortName(name);
}

// Keeps what a port tells its callbacks. Declare it before the port.
class PortListener {
 public:
  void ListenTo(CPortMonitor& port) {
    port.SetStatusCallback([this](PowerState state) {
      platform::Locked locked(lock_);
      states_.push_back(state);
    });
    port.SetReadCallback([this](ByteView data) {
      platform::Locked locked(lock_);
      data_ += AsChars(data);
    });
  }

  std::vector<PowerState> States() const {
    platform::Locked locked(lock_);
    return states_;
  }

  std::string Data() const {
    platform::Locked locked(lock_);
    return data_;
  }

 private:
  mutable platform::Lock lock_;
  std::vector<PowerState> states_;
  std::string data_;
};

using ExportedNumbers = ServiceSettings;  // id, value

inline ExportedNumbers ExportsOf(const CPortMonitor& port) { return port.ExportSettings(); }

}  // namespace ulvermon
