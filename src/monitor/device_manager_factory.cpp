#include "monitor/device_manager_factory.h"

#include "base/error_codes.h"
#include "base/scope_exit.h"
#include "base/text.h"
#include "monitor/device_manager.h"
#include "monitor/device_manager_table.h"
#include "monitor/port_device_manager.h"
#include "monitor/port_type.h"
#include "platform/last_error.h"

namespace ulvermon {
namespace {

std::shared_ptr<CDeviceManager> BuildManager(const PortArguments& arguments) {
  switch (GetPortTypeFromName(arguments.portName)) {
    case PortType::Own:
      return CDeviceManager::Create(arguments);
    case PortType::Serial:
    case PortType::Parallel:
    case PortType::Usb:
    case PortType::StandardTcp:
      return CPortDeviceManager::Create(arguments);
    case PortType::Unsupported:
      break;
  }
  return nullptr;
}

}  // namespace

bool CreateDeviceManager(Handle monitor, Handle portMonitor, const char16_t* portName, const char16_t* printerName,
                         Handle* port, const MonitorTable* below) {
  if (port == nullptr) {
    platform::SetLastErrorCode(error::kInvalidParameter);
    return false;
  }
  const Handle reserved = CDeviceManagerTable_Reserve(ViewOf(portName));
  ScopeExit withdraw([&] { CDeviceManagerTable_Withdraw(reserved); });  // once a manager that failed is closed
  const std::shared_ptr<CDeviceManager> manager = BuildManager({monitor, portMonitor, portName, printerName, below});
  if (!manager) return false;

  ScopeExit close([&] { manager->Close(); });
  manager->Open();
  CDeviceManagerTable_Add(reserved, manager);
  close.Dismiss();
  withdraw.Dismiss();
  *port = reserved;
  return true;
}

}  // namespace ulvermon
