#include "ports/service_registration.h"

#include <optional>
#include <string>

#include "base/product.h"
#include "base/text.h"
#include "modeldb/model_database.h"
#include "platform/spooler.h"
#include "ports/port_settings.h"
#include "ports/registration_link.h"
#include "ports/service_config.h"
#include "ports/service_library.h"

namespace ulvermon {
namespace {

constexpr char16_t kServiceSwitch[] = u"TVS";

constexpr char16_t kRegisteringValue[] = u"KRX.Port.KRX5Registering";
constexpr char16_t kPortNameValue[] = u"KRX.spooler.portname";
constexpr char16_t kMonitoringStatusValue[] = u"KRX.Control.MonitoringStatus";

constexpr uint8_t kModelNumber = 1;
constexpr uint32_t kPassInterval = 1000;

std::u16string ModelKey() {
  CModelDatabase model;
  model.Load(kModelNumber);
  const auto id = model.GetId();
  if (!id || id->size() > kNameCapacity) return kProductKey;
  return kProductKey + (u'\\' + *id);
}

// Nothing also when the port is gone, or goes while the question is being answered.
std::optional<std::u16string> DeviceName(const RegistrationLink& port) {
  return port.AskApart([](const CPortMonitor& it) { return it.DeviceNameApart(); }).value_or(std::nullopt);
}

// The service's port for our device, if it has one already.
std::optional<std::u16string> FindServicePort(const ServiceLibrary& service, const RegistrationLink& port) {
  if (!service.CanSearch()) return std::nullopt;
  const auto names = service.PortNames();
  if (names.empty()) return std::nullopt;
  const auto device = DeviceName(port);
  if (!device) return std::nullopt;

  for (const std::u16string& name : names) {
    const auto itsDevice = service.ConfigString(name, service_config::kDeviceName);
    if (!itsDevice || !EqualsIgnoreCase(*itsDevice, *device)) continue;
    service.SetCustomNumber(name, kRegisteringValue, 1);
    return name;
  }
  return std::nullopt;
}

void DescribeModel(const ServiceLibrary& service, const std::u16string& name) {
  CModelDatabase model;
  model.Load(kModelNumber);
  service.SetConfigNumber(name, service_config::kModelId, static_cast<uint32_t>(model.GetModelID().value_or(0)));
  const auto modelName = model.GetModelName();
  if (modelName && modelName->size() <= kMaxNameLength) {
    service.SetConfigString(name, service_config::kModelName, *modelName);
  }
}

// No port is added once our port is gone. One that the service was adding when it went cannot be taken back: it is
// described in full all the same, so that the next open finds it rather than adding another.
std::optional<std::u16string> AddServicePort(const ServiceLibrary& service, const RegistrationLink& port) {
  const auto type = port.Ask([](const CPortMonitor& it) { return it.GetPortType(); });
  if (!type || *type == CPortMonitor::Type::Usb || !service.CanAdd()) return std::nullopt;
  const auto device = DeviceName(port);
  if (!device) return std::nullopt;
  auto name = service.AddServicePort();
  if (!name) return std::nullopt;

  service.SetConfigNumber(*name, service_config::kPortType, static_cast<uint32_t>(*type));
  service.SetConfigString(*name, service_config::kDeviceName, *device);
  DescribeModel(service, *name);
  service.SetConfigNumber(*name, service_config::kOptions, 0);
  service.SetCustomString(*name, kPortNameValue, *name);
  service.SetCustomNumber(*name, kRegisteringValue, 1);
  if (*type == CPortMonitor::Type::Tcp) service.SetCustomNumber(*name, kMonitoringStatusValue, 0);
  platform::RefreshPorts();
  return name;
}

// Finds or adds the service's port for our device, and gives it our settings. Nothing when our port is gone.
std::optional<std::u16string> Register(const ServiceLibrary& service, const RegistrationLink& port) {
  auto name = FindServicePort(service, port);
  if (!name) name = AddServicePort(service, port);
  if (!name || !service.CanSetConfigNumbers()) return name;
  const auto settings = port.Ask([](const CPortMonitor& it) { return it.ExportSettings(); });
  if (!settings) return std::nullopt;
  for (const auto& [id, value] : *settings) service.SetConfigNumber(*name, id, value);
  return name;
}

// The spooler has no move that only happens while our port is there, and a move cannot wait under the link's lock.
// So the link is looked at just before the move and again after it, and a move that the cut overtook is taken back:
// once the port is gone, its printer stays where the port had it.
bool MovePrinter(const RegistrationLink& port, std::u16string_view portName) {
  const auto printerName = port.Ask([](const CPortMonitor& it) { return it.PrinterName(); });
  if (!printerName) return false;
  platform::SpoolerIdentity asSpooler;
  const auto printer = platform::Printer::Open(*printerName, platform::PrinterAccess::All);
  const auto before = printer ? printer->Info() : std::nullopt;
  if (!before || port.IsCut() || !printer->SetPortName(portName)) return false;
  if (!port.IsCut()) return true;
  (void)printer->SetPortName(before->portNames);
  return false;
}

}  // namespace

bool IsServicePort(CPortMonitor& port) {
  const std::u16string key = ModelKey();
  platform::SpoolerIdentity asSpooler;
  if (ReadRegistryNumber(key, kServiceSwitch) != 1u) return false;
  port.EnterServiceMode();
  return true;
}

void ServiceRegistrationThread(const RegistrationLink& port, const platform::Event& stop) {
  auto service = ServiceLibrary::Load();
  std::optional<std::u16string> servicePort;
  while (!stop.Wait(kPassInterval)) {
    if (!port.EarlierThreadGone()) continue;  // it may be registering the same device this moment
    if (!service) service = ServiceLibrary::Load();
    if (service && !servicePort) servicePort = Register(*service, port);
    if (servicePort && MovePrinter(port, *servicePort)) return;
  }
}

}  // namespace ulvermon
