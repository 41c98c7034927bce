#include "monitor/entry_points.h"

#include <algorithm>
#include <array>

#include "base/error_codes.h"
#include "base/guarded_call.h"
#include "base/product.h"
#include "base/text.h"
#include "logging/log.h"
#include "logging/log_front.h"
#include "monitor/device_manager_factory.h"
#include "monitor/device_manager_table.h"
#include "monitor/event_listener.h"
#include "monitor/port_type.h"
#include "platform/last_error.h"
#include "platform/registry.h"
#include "platform/spooler.h"
#include "platform/system.h"

namespace ulvermon {
namespace {

constexpr size_t kOwnPortNameLength = 9;
constexpr std::u16string_view kRefreshRequest = u"KRX4RefreshStatus";
constexpr uint32_t kTableSizeOnVersion5 = 148;

const char16_t* ResultText(bool result) { return result ? u"TRUE" : u"FALSE"; }

bool Fail(uint32_t code) {
  platform::SetLastErrorCode(code);
  return false;
}

// The exit line of a call that answers a count, which shows the count when the caller gave room for one.
bool LogCountedExit(const char16_t* function, Handle port, const uint32_t* count, bool result) {
  if (count != nullptr) {
    WriteLog(kLogTrace, u"<- %s(%p, %d) <%s>", function, port, *count, ResultText(result));
  } else {
    WriteLog(kLogTrace, u"<- %s(%p) <%s>", function, port, ResultText(result));
  }
  return result;
}

// ---- The client's identity ----
//
// A thread that could not go back to its client acts as no one from then on (see platform::SpoolerIdentity), and the
// call that it serves fails with the error of that failure: the spooler must not take the call as served. Work that
// the spooler would ask for again after a failure is not begun once the loss is known, and an open is undone.

// What an earlier call on this thread lost was that call's to answer.
void ForgetEarlierLoss() { static_cast<void>(platform::TakeLostIdentity()); }

// False, with the error of the failure, when the thread has lost its client since the last look.
bool StillTheClient() {
  if (const std::optional<uint32_t> lost = platform::TakeLostIdentity()) return Fail(*lost);
  return true;
}

// Does `work` unless the thread has lost its client already, and fails when it lost it meanwhile.
template <class Work>
bool AsTheClient(Work work) {
  return StillTheClient() && work() && StillTheClient();
}

// An exception becomes a failure here, since the spooler could not survive it.
bool FailThrown(Thrown thrown) {
  return Fail(thrown == Thrown::OutOfMemory ? error::kNotEnoughMemory : error::kGenFailure);
}

// Runs `work` on the port's manager, which stays alive meanwhile. False for a handle that is not open.
template <class Work>
bool WithManager(Handle port, Work work) noexcept {
  return Guarded(
      [&] {
        const std::shared_ptr<CDeviceManager> manager = CDeviceManagerTable_Find(port);
        return manager && work(*manager);
      },
      FailThrown);
}

// ---- Opening a port ----

bool IsSwitchedOff() {
  const auto value = platform::ReadRegistry(kProductKey, u"NoLMMode", sizeof(uint32_t));
  uint32_t mode = 0;
  if (value) CopyBytes(MutableImageOf(mode), value->data);
  return mode == 1;
}

bool IsComplete(const MonitorTable* below) {
  if (below == nullptr) return false;
  const MonitorTable table = CopyMonitorTable(below);
  return table.pfnOpenPort && table.pfnStartDocPort && table.pfnEndDocPort && table.pfnWritePort && table.pfnReadPort &&
         table.pfnClosePort;
}

bool RefusePortName(const char16_t* portName) {
  WriteLog(kLogTrace, u"<- QxLmOpenPortEx(%s) <FALSE (INVALID PORT NAME)>", Verbatim(portName));
  return false;
}

bool RefusePortType(const char16_t* portName) {
  WriteLog(kLogTrace, u"<- QxLmOpenPortEx(%s) <FALSE (INVALID PORT TYPE)>", Verbatim(portName));
  return false;
}

// The spooler closes no port that it was told did not open, so a port whose thread lost its client meanwhile is closed
// again here.
bool OpenAsTheClient(Handle monitor, Handle portMonitor, const char16_t* portName, const char16_t* printerName,
                     Handle* port, const MonitorTable* below) {
  if (!StillTheClient() || !CreateDeviceManager(monitor, portMonitor, portName, printerName, port, below)) return false;
  const std::optional<uint32_t> lost = platform::TakeLostIdentity();
  if (!lost) return true;
  CDeviceManagerTable_Close(*port);
  return Fail(*lost);
}

Bool QxLmOpenPortEx(Handle monitor, Handle portMonitor, const char16_t* portName, const char16_t* printerName,
                    Handle* port, MonitorTable* below) noexcept {
  ForgetEarlierLoss();
  const CLogFrontUser logUser;
  WriteLog(kLogTrace, u"-> QxLmOpenPortEx(%p, %p, %s, %s, %p, %p)", monitor, portMonitor, Verbatim(portName),
           Verbatim(printerName), port, below);

  const std::u16string_view name = ViewOf(portName);
  if (!name.starts_with(kOwnPortPrefix) || name.size() < kOwnPortNameLength) return RefusePortName(portName);
  if (name.size() > kOwnPortNameLength && name[kOwnPortNameLength] != u'@') return RefusePortType(portName);
  if (Guarded(IsSwitchedOff, FailThrown)) return false;
  const auto isSupported = [&] { return GetPortTypeFromName(portName) != PortType::Unsupported; };
  if (!Guarded(isSupported, FailThrown)) return RefusePortType(portName);

  const bool opened = Guarded(
      [&] {
        if (!IsComplete(below)) return Fail(error::kInvalidPrintMonitor);
        return OpenAsTheClient(monitor, portMonitor, portName, printerName, port, below);
      },
      FailThrown);
  WriteLog(kLogTrace, u"<- QxLmOpenPortEx(%s) <%s>", Verbatim(portName), ResultText(opened));
  return opened;
}

// A close cannot fail to the spooler, not even when its thread lost its client.
Bool QxLmClosePort(Handle port) noexcept {
  ForgetEarlierLoss();
  const CLogFrontUser logUser;
  WriteLog(kLogTrace, u"-> QxLmClosePort(%p)", port);
  Guarded([&] { return CDeviceManagerTable_Close(port); }, FailThrown);
  WriteLog(kLogTrace, u"<- QxLmClosePort(%p) <%s>", port, ResultText(true));
  return true;
}

// ---- A document ----

// A document's name as the log takes it: cut short, and with every percent sign written four times.
class EscapedName {
 public:
  explicit EscapedName(const char16_t* name) { EscapePercent(ViewOf(name).substr(0, kNameCapacity)); }
  std::u16string_view Text() const { return {text_.data(), length_}; }

 private:
  void EscapePercent(std::u16string_view name) {
    for (const char16_t character : name) {
      const size_t count = character == u'%' ? 4 : 1;
      if (length_ + count >= text_.size()) break;
      std::fill_n(text_.begin() + length_, count, character);
      length_ += count;
    }
  }

  std::array<char16_t, 2 * kNameCapacity> text_{};
  size_t length_ = 0;
};

void LogStartDoc(Handle port, const JobRequest& job) {
  const auto log = [&](const char16_t* format, const auto&... rest) {
    WriteLog(kLogTrace, format, port, Verbatim(job.printerName), job.id, job.level, rest...);
  };
  const auto logDocument = [&](const char16_t* format, const auto& info, const auto&... rest) {
    log(format, EscapedName(info.docName).Text(), Verbatim(info.outputFile), Verbatim(info.datatype), rest...);
  };

  if (job.docInfo != nullptr && job.level == 1) {
    logDocument(u"-> QxLmStartDocPort(%p, %s, %d, %d, {%s,%s,%s})", *static_cast<const DocInfo1*>(job.docInfo));
  } else if (job.docInfo != nullptr && job.level == 2) {
    const auto& info = *static_cast<const DocInfo2*>(job.docInfo);
    logDocument(u"-> QxLmStartDocPort(%p, %s, %d, %d, {%s,%s,%s,%d,%d})", info, info.mode, info.jobId);
  } else if (job.docInfo != nullptr && job.level == 3) {
    const auto& info = *static_cast<const DocInfo3*>(job.docInfo);
    logDocument(u"-> QxLmStartDocPort(%p, %s, %d, %d, {%s,%s,%s,%d})", info, info.flags);
  } else {
    log(u"-> QxLmStartDocPort(%p, %s, %d, %d, %p)", job.docInfo);
  }
}

Bool QxLmStartDocPort(Handle port, const char16_t* printerName, uint32_t jobId, uint32_t level,
                      const void* docInfo) noexcept {
  ForgetEarlierLoss();
  const CLogFrontUser logUser;
  const JobRequest job{printerName, jobId, level, docInfo};
  LogStartDoc(port, job);
  const auto start = [&](CDeviceManager& manager) { return manager.StartDocPort(job); };
  const bool started = AsTheClient([&] { return WithManager(port, start); });
  WriteLog(kLogTrace, u"<- QxLmStartDocPort(%p) <%s>", port, ResultText(started));
  return started;
}

Bool QxLmWritePort(Handle port, const uint8_t* buffer, uint32_t size, uint32_t* written) noexcept {
  ForgetEarlierLoss();
  const CLogFrontUser logUser;
  WriteLog(kLogTrace, u"-> QxLmWritePort(%p, %p, %d, %p)", port, buffer, size, written);

  uint32_t count = 0;
  const auto write = [&](CDeviceManager& manager) { return manager.WritePort({buffer, size}, count); };
  const bool done = buffer == nullptr && size != 0 ? Fail(error::kInvalidParameter)
                                                   : AsTheClient([&] { return WithManager(port, write); });

  if (written != nullptr) *written = count;
  return LogCountedExit(u"QxLmWritePort", port, written, done);
}

// Nothing is ever read: what the printer says arrives as device events.
Bool QxLmReadPort(Handle port, uint8_t* buffer, uint32_t size, uint32_t* read) noexcept {
  ForgetEarlierLoss();
  const CLogFrontUser logUser;
  WriteLog(kLogTrace, u"-> QxLmReadPort(%p, %p, %d, %p)", port, buffer, size, read);
  const bool found = AsTheClient([&] { return WithManager(port, [](CDeviceManager&) { return true; }); });
  if (read != nullptr && found) *read = 0;
  return LogCountedExit(u"QxLmReadPort", port, read, found);
}

// A job is ended even by a thread that lost its client, since only its end gives the port to the next job.
Bool QxLmEndDocPort(Handle port) noexcept {
  ForgetEarlierLoss();
  const CLogFrontUser logUser;
  WriteLog(kLogTrace, u"-> QxLmEndDocPort(%p)", port);
  const bool ended =
      WithManager(port, [](CDeviceManager& manager) { return manager.EndDocPort(); }) && StillTheClient();
  WriteLog(kLogTrace, u"<- QxLmEndDocPort(%p) <%s>", port, ResultText(ended));
  return ended;
}

// ---- The rest ----

Bool QxLmGetPrinterDataFromPort(Handle port, uint32_t controlId, const char16_t* valueName, const void* in,
                                uint32_t inSize, void* out, uint32_t outSize, uint32_t* returned) noexcept {
  ForgetEarlierLoss();
  const CLogFrontUser logUser;
  WriteLog(kLogTrace, u"-> QxLmGetPrinterDataFromPort(%p, %d, %s, %p, %d, %p, %d, %p)", port, controlId,
           Verbatim(valueName), in, inSize, out, outSize, returned);

  // A refresh is answered even for a port that is not open.
  const auto refresh = [&] {
    WithManager(port, [](CDeviceManager& manager) { return manager.IdentifyDevice(); });
    return true;
  };
  const bool isRefresh = controlId == 0 && ViewOf(valueName) == kRefreshRequest;
  const bool answered = isRefresh ? AsTheClient(refresh) : Fail(error::kInvalidParameter);

  if (returned != nullptr) *returned = 0;
  return LogCountedExit(u"QxLmGetPrinterDataFromPort", port, returned, answered);
}

void QxLmShutdown(Handle monitor) noexcept {
  ForgetEarlierLoss();
  const CLogFrontUser logUser;
  WriteLog(kLogTrace, u"-- QxLmShutdown(%p)", monitor);
}

constinit MonitorTable monitorTable{
    .cbSize = sizeof(MonitorTable),
    .pfnOpenPortEx = QxLmOpenPortEx,
    .pfnStartDocPort = QxLmStartDocPort,
    .pfnWritePort = QxLmWritePort,
    .pfnReadPort = QxLmReadPort,
    .pfnEndDocPort = QxLmEndDocPort,
    .pfnClosePort = QxLmClosePort,
    .pfnGetPrinterDataFromPort = QxLmGetPrinterDataFromPort,
    .pfnShutdown = QxLmShutdown,
};

}  // namespace

void OnProcessAttach() noexcept {
  Guarded(
      [] {
        CDeviceManagerTable_Initialize();
        EventListener::Initialize();
        return true;
      },
      FailThrown);
}

void OnProcessDetach() noexcept {
  Guarded(
      [] {
        GetLogFront().Terminate();
        return true;
      },
      FailThrown);
}

MonitorTable* InitializeMonitor() noexcept {
  const platform::SystemVersion version = platform::ReadSystemVersion();
  monitorTable.cbSize = version.major == 5 && version.minor == 0 ? kTableSizeOnVersion5 : sizeof(MonitorTable);
  return &monitorTable;
}

}  // namespace ulvermon
