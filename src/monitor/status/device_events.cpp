#include "monitor/status/device_events.h"

#include <vector>

#include "base/auto_status.h"
#include "base/port_properties.h"
#include "base/power_report.h"
#include "base/text.h"
#include "logging/log.h"

namespace ulvermon {
namespace {

using namespace platform::printer_status;

constexpr size_t kDeviceNameAnswerSize = 200;

// Two more device states that the driver's port monitor reports for a device that cannot print.
constexpr uint32_t kStateUnavailable = 2;
constexpr uint32_t kStateUnusable = 7;

// A status bit is set when the automatic status has any of `anyOf`, and cleared otherwise.
constexpr struct {
  uint32_t anyOf;
  uint32_t status;
} kAsbRules[] = {{asb::kCoverOpen, kDoorOpen},
                 {asb::kFeedButton, kManualFeed},
                 {asb::kPaperEnd, kPaperOut},
                 {asb::kErrors | asb::kRecoverableError, kUserIntervention}};

// The same for one byte of the offline-state record.
struct RecordBits {
  size_t offset;
  uint8_t anyOf;

  bool In(ByteView record) const { return (ByteAt(record, offset) & anyOf) != 0; }
};
constexpr struct {
  RecordBits bits;
  uint32_t status;
} kRecordRules[] = {
    {{1, 0x04}, kDoorOpen}, {{1, 0x08}, kManualFeed}, {{3, 0x60}, kPaperOut}, {{2, 0x6C}, kUserIntervention}};
constexpr RecordBits kRecordOffline{1, 0x08};
constexpr size_t kRecordFirstInk = 8;
constexpr size_t kRecordSecondInk = 9;
constexpr uint8_t kRecordInkOut = 0x28;
constexpr uint8_t kRecordInkLow = 0x04;

constexpr uint32_t With(uint32_t status, uint32_t bits, bool set) { return set ? status | bits : status & ~bits; }

constexpr uint32_t WithInk(uint32_t status, bool out, bool low) {
  return With(With(status, kNoToner, out), kTonerLow, low && !out);
}

}  // namespace

template <class Value>
void DeviceEvents::Deliver(void (DeviceEvents::*handler)(Value), ByteView data) {
  if (data.size() == sizeof(Value)) (this->*handler)(ReadLittleEndian<Value>(data).value_or(0));
}

void DeviceEvents::Dispatch(uint32_t eventId, ByteView data) {
  switch (eventId) {
    case PHE_CONNECTION_STATE:
      return Deliver(&DeviceEvents::OnConnectionState, data);
    case PHE_ID_DEVICE_STATE:
      return Deliver(&DeviceEvents::OnDeviceState, data);
    case PHE_DATA_ASB:
      if (const auto status = AutoStatus::Decode(data)) OnAsb(status->Word());
      return;
    case PHE_DATA_ASB_INK:
      return Deliver(&DeviceEvents::OnAsbInk, data);
    case PHE_DATA_ASB_EXT:
      return Deliver(&DeviceEvents::OnAsbExt, data);
    case PHE_PORT_POWER:
      if (const auto power = power_report::Decode(data)) OnPortPower(*power);
      return;
    case PHE_ID_DEVICE_CHANGED:
      if (!data.empty()) OnDeviceChanged(TextFromBytes(data));
      return;
    case PHE_ID_OFFLINE_STATE:
      if (data.size() == kOfflineStateSize) OnOfflineState(data);
      return;
    case PHE_COMMAND_ASYNC:
      return OnCommandAsync(data);
    default:
      WriteLog(kLogFailure, u"** CDeviceManager::EventHandler(%08x) Unhandled event ID", eventId);
  }
}

void DeviceEvents::IdentifyDevice() {
  OnDeviceChanged(link_.ReadString(port_property::kDeviceName, kDeviceNameAnswerSize).value_or(u""));
}

void DeviceEvents::OnConnectionState(uint32_t state) {
  if (state == PHE_CONNECTION_STATE_CONNECTED) {
    WriteLog(kLogTrace, u"** LM::PHE_CONNECTION_STATE(%s, PHE_CONNECTION_STATE_CONNECTED)", PortName());
    IdentifyDevice();
  } else if (state == PHE_CONNECTION_STATE_DISCONNECTED) {
    WriteLog(kLogTrace, u"** LM::PHE_CONNECTION_STATE(%s, PHE_CONNECTION_STATE_DISCONNECTED)", PortName());
    status_.UpdatePrinterStatus(kNotAvailable);
  } else {
    WriteLog(kLogTrace, u"** LM::PHE_CONNECTION_STATE(%s, %08x)", PortName(), state);
  }
}

void DeviceEvents::OnDeviceChanged(const std::u16string& name) {
  const std::u16string oldName = status_.ExchangeDeviceName(name);
  if (link_.LogsDeviceChanges()) {
    WriteLog(kLogTrace, u"**  LM::PHE_ID_DEVICE_CHANGED(%s, %s) was %s", PortName(), Verbatim(name), Verbatim(oldName));
  }
  if (const auto state = link_.ReadState(PH_GET_DEVICE_STATE)) OnDeviceState(*state);
  if (const auto status = link_.ReadAutoStatus()) OnAsb(status->Word());
  if (const auto ink = link_.ReadState(PH_GET_ASB_INK)) OnAsbInk(static_cast<uint16_t>(*ink));
  if (const auto power = link_.ReadPower()) OnPortPower(*power);
}

void DeviceEvents::OnDeviceState(uint32_t state) {
  WriteLog(kLogTrace, u"** LM::PHE_ID_DEVICE_STATE(%s, %08x)", PortName(), state);
  const platform::Locked locked(status_.statusLock());
  deviceState_ = state;
  uint32_t status = status_.statusWord();
  switch (state) {
    case device_state::kReady:
      status_.SetOfflineAnalysis(true);
      infoReader_.Start();
      status &= ~(kInitializing | kNotAvailable | kOffline);
      if (jobs_.HasJobs()) status |= kPrinting;
      break;
    case device_state::kIdentified:
      status = kInitializing;
      break;
    case device_state::kError:
      status |= kNotAvailable | kOffline;
      break;
    case device_state::kNotReady:
    case kStateUnavailable:
    case kStateUnusable:
      status = kNotAvailable;
      break;
    default:
      break;
  }
  status_.UpdatePrinterStatus(status);
}

void DeviceEvents::OnAsb(uint32_t asb) {
  WriteLog(kLogTrace, u"** LM::PHE_DATA_ASB(%s, %08x)", PortName(), asb);
  const platform::Locked locked(status_.statusLock());
  uint32_t status = status_.statusWord();
  const AutoStatus bits(asb);
  for (const auto& rule : kAsbRules) status = With(status, rule.status, bits.HasAny(rule.anyOf));
  asbOffline_ = bits.HasAny(asb::kOffline);
  status_.UpdatePrinterStatus(With(status, kOffline, asbOffline_ || portPowerOff_));
}

void DeviceEvents::OnAsbInk(uint16_t ink) {
  WriteLog(kLogTrace, u"** LM::PHE_DATA_ASB_INK(%s, %04x)", PortName(), ink);
  const platform::Locked locked(status_.statusLock());
  status_.UpdatePrinterStatus(WithInk(status_.statusWord(), (ink & ink::kOut) != 0, (ink & ink::kLow) != 0));
}

void DeviceEvents::OnAsbExt(uint16_t extended) {
  WriteLog(kLogTrace, u"** LM::PHE_DATA_ASB_EXT(%s, %04x)", PortName(), extended);
  const platform::Locked locked(status_.statusLock());
  status_.SetOfflineAnalysis(true);
  status_.SetExtendedStatus(extended);
  status_.UpdatePrinterStatus(status_.statusWord());  // the same bits, of which others may now be hidden
}

void DeviceEvents::OnOfflineState(ByteView record) {
  WriteLog(kLogTrace,
           u"** LM::PHE_ID_OFFLINE_STATE(%s, %02x %02x %02x %02x %02x %02x %02x %02x %02x %02x %02x %02x %02x)",
           PortName(), record[0], record[1], record[2], record[3], record[4], record[5], record[6], record[7],
           record[8], record[9], record[10], record[11], record[12]);
  const platform::Locked locked(status_.statusLock());
  uint32_t status = status_.statusWord();
  for (const auto& rule : kRecordRules) status = With(status, rule.status, rule.bits.In(record));
  asbOffline_ = kRecordOffline.In(record);
  status = With(status, kOffline, asbOffline_ || portPowerOff_);
  const uint8_t ink = record[kRecordFirstInk] | record[kRecordSecondInk];
  status_.UpdatePrinterStatus(WithInk(status, (ink & kRecordInkOut) != 0, (ink & kRecordInkLow) != 0));
}

void DeviceEvents::OnPortPower(uint32_t power) {
  WriteLog(kLogTrace, u"** LM::PHE_PORT_POWER(%s, %08x)", PortName(), power);
  const platform::Locked locked(status_.statusLock());
  uint32_t status = status_.statusWord();
  portPowerOff_ = power_report::MeansPowerOff(power);
  if (portPowerOff_) {
    offlineHandler_.OnPowerOff();
  } else {
    offlineHandler_.OnPowerOn();
    if (deviceState_ == device_state::kReady || deviceState_ == device_state::kIdentified) status &= ~kNotAvailable;
  }
  // A device that is printing gets the offline handler's grace time.
  const bool printing = (status & kPrinting) != 0;
  status_.UpdatePrinterStatus(With(status, kOffline, asbOffline_ || (portPowerOff_ && !printing)));
}

// A word that tells the kind of notice, then four words for each job.
void DeviceEvents::OnCommandAsync(ByteView words) {
  if (words.size() % sizeof(JobProgress) != sizeof(uint32_t)) return;
  const uint32_t kind = ReadLittleEndian<uint32_t>(words).value_or(0);
  std::vector<JobProgress> reports(words.size() / sizeof(JobProgress));
  for (size_t i = 0; i < reports.size(); ++i) {
    CopyBytes(MutableImageOf(reports[i]), Slice(words, sizeof kind + i * sizeof(JobProgress)));
  }

  WriteLog(kLogTrace, u"** LM::PHE_COMMAND_ASYNC(%s, %08x)", PortName(), kind);
  if (kind == job_notice::kPrintError) {
    jobs_.OnPrintError(reports);
  } else if (kind == job_notice::kPortLost) {
    jobs_.OnPortLost();
  } else {
    jobs_.OnProgress(reports);
  }
}

}  // namespace ulvermon
