#include "monitor/info/info_reader.h"

#include "base/port_properties.h"
#include "logging/log.h"
#include "monitor/info/driver_data.h"
#include "platform/spooler.h"

namespace ulvermon {
namespace {

constexpr uint32_t kPassInterval = 3000;
constexpr size_t kTextAnswerSize = 520;

}  // namespace

void InfoReader::Start() {
  const platform::Locked locked(startLock_);
  if (thread_.StopSignal().IsSet()) return;
  // If the system refuses, the device's next ready state tries again.
  static_cast<void>(thread_.Start("information reader", [this] { CheckInfoData(); }));
}

void InfoReader::Stop() {
  {
    const platform::Locked locked(startLock_);
    thread_.RequestStop();
  }
  thread_.Join();
}

void InfoReader::CheckInfoData() {
  CModelDatabase model;
  model.Load(0);  // without a model only the kind of port is written
  while (!thread_.StopSignal().Wait(kPassInterval)) {
    if (CheckInfoDataInner(model)) return;
  }
}

bool InfoReader::CheckInfoDataInner(const CModelDatabase& model) {
  const CLogFrontUser logUser;
  const Reading<uint32_t> columnMode = GetColumnMode(model);
  const Reading<std::u16string> font = GetFontInformation(model);
  const DeviceInfo info{
      .columnMode = columnMode.value,
      .fontText = font.value,
      .hasChineseEncoding = model.GetNumber(u"ChineseEncode", u"Type").value_or(0) != 0,
      .deflateSupport = GetDeflateSupport(model).value,
      .portText = GetPortType().value,
      .resolution = GetResolution(model).value,
  };
  if (columnMode.failed || font.failed) {
    link_.SettlePort(thread_.StopSignal());
    return false;
  }

  const platform::SpoolerIdentity asSpooler;
  for (const platform::PrinterInfo& printer : platform::ListLocalPrinters()) {
    if (TakesDeviceInfo(printer, driverName_) && link_.IsNameInList(printer.portNames)) {
      UpdatePrinterData(printer.name, info);
    }
  }
  WriteLog(kLogTrace, u"<- CDeviceManager::CheckInfoDataInner Leave3");
  return true;
}

InfoReader::Reading<uint32_t> InfoReader::GetColumnMode(const CModelDatabase& model) {
  if (!model.GetCustomizeValueCommand(CModelDatabase::kColumnModeItem)) return {};
  return link_.ReadNumber(port_property::kColumnMode);
}

InfoReader::Reading<std::u16string> InfoReader::GetFontInformation(const CModelDatabase& model) {
  if (!model.GetMultiFontCommand()) return {};
  return link_.ReadString(port_property::kFontInformation, kTextAnswerSize);
}

InfoReader::Reading<uint32_t> InfoReader::GetDeflateSupport(const CModelDatabase& model) {
  if (!model.GetDeflateSupportCommand()) return {};
  return link_.ReadCapability(port_property::kDeflateSupport);
}

InfoReader::Reading<std::u16string> InfoReader::GetPortType() {
  return link_.ReadString(port_property::kPortType, kTextAnswerSize);
}

InfoReader::Reading<uint32_t> InfoReader::GetResolution(const CModelDatabase& model) {
  if (!model.GetResolutionCommand()) return {};
  return link_.ReadCapability(port_property::kResolution);
}

}  // namespace ulvermon
