#pragma once

#include <memory>
#include <string>

#include "base/monitor_table.h"

namespace ulvermon {

// A port of the port monitor below, closed with this object. The monitor's table must outlive it.
class PortBelow {
 public:
  // Null when the monitor cannot or will not open it.
  static std::unique_ptr<PortBelow> Open(const MonitorTable& table, Handle monitor, const std::u16string& name) {
    std::unique_ptr<PortBelow> port(new PortBelow(table));
    port->open_ = table.pfnOpenPort && table.pfnOpenPort(monitor, name.c_str(), &port->handle_);
    return port->open_ ? std::move(port) : nullptr;
  }

  ~PortBelow() {
    if (open_ && table_.pfnClosePort) table_.pfnClosePort(handle_);
  }

  PortBelow(const PortBelow&) = delete;
  PortBelow& operator=(const PortBelow&) = delete;

  Handle handle() const { return handle_; }

 private:
  explicit PortBelow(const MonitorTable& table) : table_(table) {}

  const MonitorTable& table_;
  Handle handle_ = nullptr;
  bool open_ = false;
};

}  // namespace ulvermon
