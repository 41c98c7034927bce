#include "monitor/device_manager.h"

#include <utility>

#include "base/error_codes.h"
#include "base/guarded_call.h"
#include "base/text.h"
#include "logging/log.h"
#include "monitor/link/port_monitor_link.h"
#include "platform/last_error.h"
#include "platform/spooler.h"

namespace ulvermon {
namespace {

// Registered and unregistered in this order.
constexpr uint32_t kDeviceEvents[] = {
    PHE_ID_DEVICE_STATE, PHE_DATA_ASB,      PHE_DATA_ASB_INK,     PHE_ID_DEVICE_CHANGED, PHE_ID_OFFLINE_STATE,
    PHE_PORT_POWER,      PHE_COMMAND_ASYNC, PHE_CONNECTION_STATE, PHE_DATA_ASB_EXT,
};

// Call it last on the way out, when nothing else can touch the thread's last error.
bool Conclude(Failure failure) {
  if (failure) platform::SetLastErrorCode(*failure);
  return !failure;
}

}  // namespace

std::shared_ptr<CDeviceManager> CDeviceManager::Create(const PortArguments& arguments) {
  std::u16string driverName = ReadDriverName(arguments.printerName);
  if (driverName.empty()) return nullptr;
  auto link = std::make_unique<PortMonitorLink>(arguments);
  if (!link->Connect() && !Contains(ViewOf(arguments.portName), u"@")) return nullptr;
  return std::make_shared<CDeviceManager>(std::move(link), std::move(driverName));
}

std::u16string CDeviceManager::ReadDriverName(const char16_t* printerName) {
  if (printerName == nullptr) return {};
  const auto printer = platform::Printer::Open(printerName, platform::PrinterAccess::Use);
  const auto info = printer ? printer->Info() : std::nullopt;
  return info ? info->driverName.substr(0, kNameCapacity) : std::u16string();
}

CDeviceManager::CDeviceManager(std::unique_ptr<DeviceLink> link, std::u16string driverName)
    : link_(std::move(link)),
      infoReader_(*link_, std::move(driverName)),
      listener_([this](uint32_t eventId, ByteView data) {
        const CLogFrontUser logUser;
        events_.Dispatch(eventId, data);
      }) {}

bool CDeviceManager::Open() {
  const CLogFrontUser logUser;
  const platform::Locked locked(openLock_);
  if (opened_) return true;
  if (!link_->Connect()) {
    events_.OnConnectionState(PHE_CONNECTION_STATE_DISCONNECTED);
    return false;
  }
  for (const uint32_t eventId : kDeviceEvents) link_->Register(eventId, Registration());
  events_.IdentifyDevice();
  opened_ = true;
  infoReader_.Start();
  return true;
}

void CDeviceManager::Close() {
  const CLogFrontUser logUser;
  spoolerCalls_.Shut();
  documents_.CancelStarts();
  infoReader_.Stop();

  // The first round frees the calls that wait for a job; the second takes a job that was just being started.
  jobs_.Drain();
  spoolerCalls_.WaitUntilEmpty();
  jobs_.Drain();
  jobs_.StopWatch();

  StopListening();
  offlineHandler_.Stop();
  link_->Disconnect();
}

void CDeviceManager::StopListening() {
  for (const uint32_t eventId : kDeviceEvents) link_->Unregister(eventId, Registration());
  // The port below may still be delivering an event that it took up before: this waits for it, or turns it away.
  listener_.Stop();
}

bool CDeviceManager::StartDocPort(const JobRequest& job) {
  const CLogFrontUser logUser;
  const CallGate::Pass pass(spoolerCalls_);
  if (!pass) return Conclude(RefuseJob(job, u"port monitor not opened", error::kPortNotSet));
  if (!Open()) return Conclude(RefuseJob(job, u"port monitor cannot initialize", error::kPortUnreachable));
  return Conclude(documents_.StartDocPort(job));
}

bool CDeviceManager::WritePort(ByteView data, uint32_t& written) {
  const CLogFrontUser logUser;
  const CallGate::Pass pass(spoolerCalls_);
  return Conclude(pass ? documents_.WritePort(data, written) : error::kPortNotSet);
}

bool CDeviceManager::EndDocPort() {
  const CLogFrontUser logUser;
  const CallGate::Pass pass(spoolerCalls_);
  return Conclude(pass ? documents_.EndDocPort() : error::kPortNotSet);
}

bool CDeviceManager::IdentifyDevice() {
  const CLogFrontUser logUser;
  const CallGate::Pass pass(spoolerCalls_);
  if (!pass) return false;
  events_.IdentifyDevice();
  return true;
}

void CDeviceManager::EventHandler(void* context, uint32_t eventId, const uint8_t* data, size_t size) noexcept {
  if (data == nullptr) return;
  // The thread is not ours. An event that cannot be handled is lost, and the next one brings the picture up to date.
  Guarded([&] { EventListener::Deliver(context, eventId, {data, size}); }, [](Thrown) {});
}

}  // namespace ulvermon
