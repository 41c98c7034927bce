#include "monitor/status/spooler_status.h"

#include <algorithm>
#include <utility>

#include "base/port_properties.h"
#include "base/text.h"
#include "logging/log.h"
#include "platform/last_error.h"
#include "prtmgr/model_series.h"

namespace ulvermon {
namespace {

using namespace platform::printer_status;

constexpr uint32_t kHiddenWhileWorkingOffline = kDoorOpen | kUserIntervention | kNoToner | kOffline | kPaperOut;

// The bits of the extended status that stop a receipt driver's printer, and any other's.
constexpr uint16_t kReceiptObstacles = 0x14;
constexpr uint16_t kOtherObstacles = 0x18;

// The devices that the combined driver serves under their own names.
constexpr std::u16string_view kCombinedDriverModels[] = {u"R4550",   u"R5050",   u"R4350II",
                                                         u"R4450II", u"R4850II", u"R4950II"};

// The model that a device must be able to stand in for, to print what this driver makes.
std::u16string ReferenceModel(std::u16string_view driverName, const std::u16string& deviceName) {
  if (Contains(driverName, u"QX-K510") && Contains(deviceName, u"QX-K420")) return u"VORAN QX-K420 Receipt";
  if (!Contains(driverName, u"R4550R5050")) return std::u16string(driverName);
  const bool known = std::ranges::any_of(kCombinedDriverModels,
                                         [&](std::u16string_view model) { return Contains(deviceName, model); });
  return known ? u"VORAN " + deviceName + u" Receipt" : u"VORAN QX-R4550 Receipt";
}

void WriteStatus(const std::u16string& printerName, uint32_t status) {
  const Verbatim name(printerName);
  const auto printer = platform::Printer::Open(printerName, platform::PrinterAccess::All);
  if (!printer) {
    WriteLog(kLogTrace, u"-- LM::UpdatePrinterStatus(%s, %08x) ::OpenPrinter failed <%08x>", name, status,
             platform::LastError());
  } else if (!printer->SetStatus(status)) {
    WriteLog(kLogTrace, u"-- LM::UpdatePrinterStatus(%s, %08x) SetPrinter failed <%08x>", name, status,
             platform::LastError());
  } else {
    WriteLog(kLogTrace, u"-- LM::UpdatePrinterStatus(%s, %08x)", name, status);
  }
}

}  // namespace

uint32_t SpoolerStatus::statusWord() {
  const platform::Locked locked(statusLock_);
  return statusWord_;
}

void SpoolerStatus::UpdatePrinterStatus(uint32_t status) {
  const CLogFrontUser logUser;
  const platform::Locked locked(statusLock_);
  statusWord_ = status;

  const platform::SpoolerIdentity asSpooler;
  bool anyUpdated = false;
  for (const platform::PrinterInfo& printer : platform::ListLocalPrinters()) {
    if (link_.IsNameInList(printer.portNames) && UpdatePrinter(printer)) anyUpdated = true;
  }
  if (!anyUpdated) {
    WriteLog(kLogTrace, u"-- LM::UpdatePrinterStatus(%s, %08x) nothing to update", Verbatim(link_.CopyNameString()),
             status);
  }
}

void SpoolerStatus::SetBits(uint32_t bits) {
  const platform::Locked locked(statusLock_);
  UpdatePrinterStatus(statusWord_ | bits);
}

void SpoolerStatus::ClearBits(uint32_t bits) {
  const platform::Locked locked(statusLock_);
  UpdatePrinterStatus(statusWord_ & ~bits);
}

std::u16string SpoolerStatus::ExchangeDeviceName(std::u16string name) {
  const platform::Locked locked(statusLock_);
  return std::exchange(deviceName_, std::move(name));
}

void SpoolerStatus::SetExtendedStatus(uint16_t extendedStatus) {
  const platform::Locked locked(statusLock_);
  extendedStatus_ = extendedStatus;
}

void SpoolerStatus::SetOfflineAnalysis(bool on) {
  const platform::Locked locked(statusLock_);
  offlineAnalysisOn_ = on;
}

bool SpoolerStatus::UpdatePrinter(const platform::PrinterInfo& printer) {
  const uint32_t shown =
      DeviceServes(printer.driverName) ? ApplyOfflineCommandAnalysis(statusWord_, printer.driverName) : kNotAvailable;
  if (shown == printer.status) return false;
  WriteStatus(printer.name, shown);
  return true;
}

bool SpoolerStatus::DeviceServes(std::u16string_view driverName) const {
  return IsSameSeries(ReferenceModel(driverName, deviceName_), deviceName_);
}

uint32_t SpoolerStatus::ApplyOfflineCommandAnalysis(uint32_t status, std::u16string_view driverName) {
  if (!offlineAnalysisOn_) return status;
  const std::optional<uint32_t> worksOffline = link_.ReadNumber(port_property::kOfflineCommandExecute);
  if (!worksOffline) return status;
  WriteLog(kLogTrace, u"-- ApplyOfflineCommandAnalysis(%d)", *worksOffline);

  const uint16_t obstacles = Contains(driverName, u"Receipt") ? kReceiptObstacles : kOtherObstacles;
  if (*worksOffline != 1 || (extendedStatus_ & obstacles) != 0) return status;
  return status & ~kHiddenWhileWorkingOffline;
}

}  // namespace ulvermon
