#include "ports/port_monitor.h"

#include <algorithm>
#include <array>
#include <memory>
#include <utility>
#include <vector>

#include "base/error_codes.h"
#include "base/port_properties.h"
#include "base/scope_exit.h"
#include "base/text.h"
#include "logging/log.h"
#include "platform/clock.h"
#include "platform/once.h"
#include "platform/spooler.h"
#include "ports/port_name.h"
#include "ports/port_settings.h"
#include "ports/registration_link.h"
#include "ports/service_registration.h"

namespace ulvermon {
namespace {

using platform::Locked;

constexpr uint32_t kReadInterval = 10;
constexpr size_t kReadBlockSize = 1024;
constexpr uint32_t kStatusInterval = 100;
constexpr uint32_t kWriteCallTimeout = 1000;
constexpr uint32_t kPauseWithoutProgress = 10;
constexpr size_t kLoggedBytes = 20;

// How long a close waits for the registration thread, which may be inside a call that nothing can cancel.
constexpr uint32_t kRegistrationPatience = 2000;

// The registration thread that a close let go last, by the name of its port. A port that the spooler opens again is a
// new object, whose thread must wait for that one all the same. A thread holds its own link while it runs, so an entry
// lapses by itself when the thread has ended. Its lock is taken after a port's openLock_, and no other under it.
class ReleasedRegistrations {
 public:
  std::shared_ptr<const RegistrationLink> Of(std::u16string_view portName) {
    Locked locked(lock_);
    const auto found =
        std::ranges::find_if(links_, [&](const auto& link) { return EqualsIgnoreCase(link.first, portName); });
    return found == links_.end() ? nullptr : found->second.lock();
  }

  void Put(std::u16string_view portName, const std::shared_ptr<const RegistrationLink>& link) {
    Locked locked(lock_);
    std::erase_if(links_,
                  [&](const auto& known) { return known.second.expired() || EqualsIgnoreCase(known.first, portName); });
    links_.emplace_back(portName, link);
  }

 private:
  platform::Lock lock_;
  std::vector<std::pair<std::u16string, std::weak_ptr<const RegistrationLink>>> links_;
};

ReleasedRegistrations& Released() { return platform::BuiltOnce<ReleasedRegistrations>(); }

void LogBytes(const char16_t* label, ByteView data) {
  constexpr size_t kCharactersPerByte = 3;
  std::array<char16_t, kLoggedBytes * kCharactersPerByte + 1> hex{};
  size_t length = 0;
  for (uint8_t byte : Slice(data, 0, kLoggedBytes)) {
    length += FormatInto(std::span(hex).subspan(length), u" %02x", MakeFormatArgs(byte));
  }
  WriteLog(kLogTrace, u"%s%s", label, hex.data());
}

}  // namespace

CPortMonitor::~CPortMonitor() { StopThreads(); }

bool CPortMonitor::Open(const std::u16string&) { return true; }

bool CPortMonitor::StartDocPort(const char16_t*, uint32_t, uint32_t, const void*) { return true; }

uint32_t CPortMonitor::Lock(uint32_t) {
  SetLocked(true);
  return error::kSuccess;
}

uint32_t CPortMonitor::Unlock() {
  SetLocked(false);
  return error::kSuccess;
}

PortIoResult CPortMonitor::Write(ByteView, uint32_t) { return {}; }

PortIoResult CPortMonitor::Read(MutableByteView) { return {}; }

std::optional<std::u16string> CPortMonitor::GetDeviceName() const {
  const std::u16string name = PortName();
  if (name.empty()) return std::nullopt;
  return DeviceNameOf(name);
}

CPortMonitor::DeviceNameQuestion CPortMonitor::DeviceNameApart() const {
  return [name = GetDeviceName()] { return name; };
}

// ---- Names ----

bool CPortMonitor::AttachSpooler(Handle monitor, Handle portMonitor, std::u16string_view printerName,
                                 const MonitorTable* below) {
  platform::SpoolerIdentity asSpooler;
  monitor_ = monitor;
  const auto printer = platform::Printer::Open(printerName, platform::PrinterAccess::All);
  if (!printer) return false;
  std::u16string keyPath = GetMonitorKeyPath(*printer).value_or(u"");
  below_ = below ? CopyMonitorTable(below) : MonitorTable{};
  portMonitor_ = portMonitor;

  Locked locked(namesLock_);
  monitorKeyPath_ = std::move(keyPath);
  printerName_ = printerName;
  return true;
}

bool CPortMonitor::SetPortName(std::u16string_view name) {
  const bool fits = name.size() <= kMaxNameLength;
  Locked locked(namesLock_);
  portName_ = fits ? name : u"";
  return fits;
}

std::u16string CPortMonitor::PortName() const {
  Locked locked(namesLock_);
  return portName_;
}

std::u16string CPortMonitor::PrinterName() const {
  Locked locked(namesLock_);
  return printerName_;
}

std::u16string CPortMonitor::MonitorKeyPath() const {
  Locked locked(namesLock_);
  return monitorKeyPath_;
}

// ---- Opening and closing ----

std::unique_ptr<CNextPortMonitor> CPortMonitor::PortBelow(const std::u16string& portName) const {
  const std::u16string printerName = PrinterName();
  const PortArguments arguments{monitor_, portMonitor_, portName.c_str(), printerName.c_str(), &below_};
  return std::make_unique<CNextPortMonitor>(arguments, CNextPortMonitor::Opening::PlainOnly);
}

bool RVD_OpenPort(CPortMonitor& port, std::u16string_view portName) {
  CLogFrontUser logUser;
  WriteLog(kLogDetail, u"->,,,RVD_OpenPort,%s", Verbatim(portName));
  Locked locked(port.openLock_);
  if (port.openCount_ != 0) {
    WriteLog(kLogDetail, u"<-,,%08x,RVD_OpenPort,%s,OpenCount,%d", 0, Verbatim(portName), port.openCount_);
    ++port.openCount_;
    return true;
  }
  const bool opened = port.FirstOpen(portName);
  if (opened) port.openCount_ = 1;
  WriteLog(kLogDetail, u"<-,,%08x,RVD_OpenPort,%s", opened, Verbatim(portName));
  return opened;
}

bool RVD_ClosePort(CPortMonitor& port) {
  CLogFrontUser logUser;
  const std::u16string portName = port.PortName();
  WriteLog(kLogDetail, u"->,,,RVD_ClosePort,%s", Verbatim(portName));
  Locked locked(port.openLock_);
  if (port.openCount_ > 1) {
    --port.openCount_;
    WriteLog(kLogDetail, u"<-,,%08x,RVD_ClosePort,%s,OpenCount,%d", 1, Verbatim(portName), port.openCount_);
    return true;
  }
  if (std::exchange(port.openCount_, 0) == 1) port.LastClose();
  WriteLog(kLogDetail, u"<-,,%08x,RVD_ClosePort,%s", 1, Verbatim(portName));
  return true;
}

bool CPortMonitor::FirstOpen(std::u16string_view portName) {
  if (!SetPortName(portName)) return false;
  const bool served = IsServicePort(*this);
  if (!served && !Open(std::u16string(portName))) return false;
  deviceOpened_ = !served;
  ScopeExit undo([this] { LastClose(); });

  {
    Locked locked(portLock_);
    portLockCount_ = 0;
  }
  StorePowerState(ReadPowerState());

  // The port stays open even if the system refuses it a thread.
  if (served) StartRegistration();
  if (!IsServiceMode()) (void)readThread_.Start("port read", [this] { ReadThread(); });
  (void)statusThread_.Start("port status", [this] { StatusThread(); });
  undo.Dismiss();
  return true;
}

void CPortMonitor::LastClose() {
  StopThreads();
  SetStatusCallback(nullptr);
  SetReadCallback(nullptr);
  StorePowerState(PowerState::Closed);
  if (std::exchange(deviceOpened_, false)) Close();
}

// The thread holds only its share of the link and of its stop signal, never the port, so that it may outlive it.
void CPortMonitor::StartRegistration() {
  auto earlier = Released().Of(PortName());
  if (earlier && earlier->HasEnded()) earlier.reset();
  registrationLink_ = std::make_shared<RegistrationLink>(*this, std::move(earlier));
  (void)registrationThread_.Start("port registration",
                                  [link = registrationLink_, &stop = registrationThread_.StopSignal()] {
                                    const ScopeExit ended([&] { link->MarkEnded(); });
                                    ServiceRegistrationThread(*link, stop);
                                  });
}

void CPortMonitor::StopThreads() {
  readThread_.RequestStop();
  statusThread_.RequestStop();
  registrationThread_.RequestStop();
  closing_.Set();
  readThread_.Join();
  statusThread_.Join();
  if (!registrationThread_.Join(kRegistrationPatience)) {
    // Inside the service's library or the spooler, and ending it by force could leave their locks held for good. Cut
    // off from the port, it finishes the call alone, sees its stop signal and ends. The port's next thread waits
    // for it to be gone.
    registrationLink_->Cut();
    registrationThread_.Release();
    Released().Put(PortName(), registrationLink_);
  }
  registrationLink_.reset();
  closing_.Reset();
}

void CPortMonitor::Shutdown() {
  Locked locked(openLock_);
  openCount_ = 0;
  deviceOpened_ = true;  // Open may have been called directly, and closing a closed device does no harm
  LastClose();
}

// ---- Data and status ----

void CPortMonitor::SetStatusCallback(PortStatusCallback callback) {
  Locked locked(callbackLock_);
  statusCallback_ = std::move(callback);
}

void CPortMonitor::SetReadCallback(PortReadCallback callback) {
  Locked locked(callbackLock_);
  readCallback_ = std::move(callback);
}

void CPortMonitor::ReadThread() {
  std::array<uint8_t, kReadBlockSize> block;
  while (!readThread_.StopSignal().Wait(kReadInterval)) {
    block.fill(0);
    const ByteView received = Slice(block, 0, Read(block).count);
    if (!received.empty()) DispatchRead(received);
  }
}

void CPortMonitor::DispatchRead(ByteView data) {
  CLogFrontUser logUser;
  {
    Locked locked(callbackLock_);
    if (readCallback_) readCallback_(data);
  }
  LogBytes(u"Read :", data);
}

void CPortMonitor::StatusThread() {
  const platform::Event& stop = statusThread_.StopSignal();
  while (!stop.Wait(kStatusInterval)) {
    const PowerState state = ReadPowerState();
    if (state == lastPowerState_) continue;
    if (stop.IsSet()) return;  // a reading that the close cut short says nothing about the printer

    // Stored first, so that whoever the callback wakes finds the state that it was told of.
    Locked locked(callbackLock_);
    StorePowerState(state);
    if (statusCallback_) statusCallback_(state);
  }
}

PowerState CPortMonitor::ReadPowerState() { return IsServiceMode() ? PowerState::PowerOff : GetPowerState(); }

void CPortMonitor::StorePowerState(PowerState state) {
  Locked locked(callbackLock_);
  if (state != PowerState::Ready) ready_.Reset();
  lastPowerState_ = state;
  if (state == PowerState::Ready) ready_.Set();
}

PortIoResult CPortMonitor::WriteWithTimeout(ByteView data, uint32_t timeout, const std::function<bool()>& abandoned) {
  if (IsServiceMode()) return {error::kTimeout};
  CLogFrontUser logUser;
  const Deadline deadline = platform::DeadlineIn(timeout);

  // With a number for each write, one that was cancelled stays cancelled although the next has already begun.
  const uint64_t thisWrite = ++writesBegun_;
  if (uint64_t idle = kNoWrite; !activeWrite_.compare_exchange_strong(idle, thisWrite)) return {error::kTimeout};
  ScopeExit finish([&] {
    uint64_t expected = thisWrite;
    activeWrite_.compare_exchange_strong(expected, kNoWrite);
  });

  PortIoResult total;
  while (!deadline.Reached(platform::Ticks()) && !(abandoned && abandoned())) {
    const ByteView rest = Slice(data, total.count);
    PortIoResult step;
    {
      Locked locked(writeLock_);
      if (activeWrite_ != thisWrite) break;
      step = Write(rest, kWriteCallTimeout);
    }
    const ByteView written = Slice(rest, 0, step.count);
    if (!written.empty()) LogBytes(u"Write :", written);
    total = {step.error, total.count + static_cast<uint32_t>(written.size())};

    if (written.size() == rest.size()) return {error::kSuccess, total.count};
    if (activeWrite_ != thisWrite) break;
    if (written.empty()) platform::Delay(kPauseWithoutProgress);
  }
  return total;
}

// ---- The port lock ----

uint32_t CPortMonitor::AcquirePortLock(uint32_t timeout) {
  Locked locked(portLock_);
  const uint32_t result = portLockCount_ == 0 ? Lock(timeout) : error::kSuccess;
  if (result == error::kSuccess) ++portLockCount_;
  return result;
}

uint32_t CPortMonitor::ReleasePortLock() {
  Locked locked(portLock_);
  if (portLockCount_ != 0 && --portLockCount_ != 0) return error::kSuccess;
  CancelWrite();
  return Unlock();
}

// ---- Settings ----

std::optional<uint32_t> CPortMonitor::GetNumberSetting(std::u16string_view name) const {
  platform::SpoolerIdentity asSpooler;
  return ReadPortSettingNumber({MonitorKeyPath(), PortName()}, name);
}

bool CPortMonitor::SetNumberSetting(std::u16string_view name, uint32_t value) {
  platform::SpoolerIdentity asSpooler;
  return WritePortSettingNumber({MonitorKeyPath(), PortName()}, name, value);
}

std::optional<std::u16string> CPortMonitor::GetFontInformation() const {
  platform::SpoolerIdentity asSpooler;
  return ReadPortSettingText({MonitorKeyPath(), PortName()}, port_property::kFontInformation);
}

bool CPortMonitor::SetStringSetting(std::u16string_view name, std::u16string_view text) {
  platform::SpoolerIdentity asSpooler;
  return WritePortSettingText({MonitorKeyPath(), PortName()}, name, text);
}

}  // namespace ulvermon
