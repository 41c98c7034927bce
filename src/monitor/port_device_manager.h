#pragma once

#include <memory>

#include "monitor/device_manager.h"
#include "ports/port_monitor.h"

namespace ulvermon {

// The device manager for serial, parallel, USB and standard TCP/IP ports. It talks to the printer itself, through a
// PrinterManagerLink, and is a CDeviceManager in everything else.
class CPortDeviceManager final : public CDeviceManager {
 public:
  // Null when the printer cannot be read, the port is of no standard kind, or the printer manager refuses it.
  static std::shared_ptr<CPortDeviceManager> Create(const PortArguments& arguments);

  using CDeviceManager::CDeviceManager;

 private:
  static std::unique_ptr<CPortMonitor> CreatePortObject(const char16_t* portName);
};

}  // namespace ulvermon
