#include "monitor/port_device_manager.h"

#include <utility>

#include "monitor/link/printer_manager_link.h"
#include "monitor/port_type.h"
#include "ports/port_monitor_com.h"
#include "ports/port_monitor_lpt.h"
#include "ports/port_monitor_tcp.h"
#include "ports/port_monitor_usb.h"

namespace ulvermon {

std::shared_ptr<CPortDeviceManager> CPortDeviceManager::Create(const PortArguments& arguments) {
  std::u16string driverName = ReadDriverName(arguments.printerName);
  if (driverName.empty()) return nullptr;

  std::unique_ptr<CPortMonitor> port = CreatePortObject(arguments.portName);
  if (!port || !port->AttachSpooler(arguments.monitor, arguments.portMonitor, arguments.printerName, arguments.below)) {
    return nullptr;
  }
  auto link =
      std::make_unique<PrinterManagerLink>(CPortNames{arguments.portName, arguments.printerName}, std::move(port));
  if (!link->Connect()) return nullptr;
  return std::make_shared<CPortDeviceManager>(std::move(link), std::move(driverName));
}

std::unique_ptr<CPortMonitor> CPortDeviceManager::CreatePortObject(const char16_t* portName) {
  switch (GetPortTypeFromName(portName)) {
    case PortType::Serial:
      return std::make_unique<CPortMonitorCOM>();
    case PortType::Parallel:
      return std::make_unique<CPortMonitorLPT>();
    case PortType::Usb:
      return std::make_unique<CPortMonitorUSB>();
    case PortType::StandardTcp:
      return std::make_unique<CPortMonitorTCP>();
    default:
      return nullptr;
  }
}

}  // namespace ulvermon
