#include "monitor/link/port_monitor_link.h"

#include "base/error_codes.h"
#include "base/format.h"
#include "base/port_properties.h"
#include "base/text.h"
#include "logging/log.h"

namespace ulvermon {
namespace {

// A registration says through its out size which way it goes.
constexpr uint32_t kRegister = 0;
constexpr uint32_t kUnregister = 1;

constexpr size_t kDataAnswerSize = 260;
constexpr size_t kMaxNumberRecordSize = 100;
constexpr uint32_t kSettleTime = 1000;

}  // namespace

std::optional<uint32_t> PortMonitorLink::Call(uint32_t code, ByteView in, MutableByteView out) {
  uint32_t returned = 0;
  if (!nextMonitor_.GetPrinterDataFromPort(code, in, out.data(), static_cast<uint32_t>(out.size()), returned).yes) {
    return std::nullopt;
  }
  return returned;
}

void PortMonitorLink::Register(uint32_t eventId, const EventRegistration& registration) {
  uint32_t returned = 0;
  nextMonitor_.GetPrinterDataFromPort(eventId, ImageOf(registration), nullptr, kRegister, returned);
}

void PortMonitorLink::Unregister(uint32_t eventId, const EventRegistration& registration) {
  uint32_t returned = 0;
  nextMonitor_.GetPrinterDataFromPort(eventId, ImageOf(registration), nullptr, kUnregister, returned);
}

bool PortMonitorLink::MeansNotReadyYet(uint32_t startError) const { return startError == error::kIoDevice; }

void PortMonitorLink::SetWaitInsertion() {
  WriteLog(kLogTrace, u"-- CDeviceManager::SetWaitInsertion Start (%d)", waitInsertionCount_);
  if (IsSerialPort()) {
    if (waitInsertionCount_ != 0) {
      ++waitInsertionCount_;
    } else if (ReadNumber(port_property::kWaitInsertion) == 0U && SetNumberProperty(port_property::kWaitInsertion, 1)) {
      WriteLog(kLogTrace, u"-- CDeviceManager::SetWaitInsertion WaitInsertion changed.");
      ++waitInsertionCount_;
    }
  }
  WriteLog(kLogTrace, u"-- CDeviceManager::SetWaitInsertion End (%d)", waitInsertionCount_);
}

void PortMonitorLink::UndoWaitInsertion() {
  WriteLog(kLogTrace, u"-- CDeviceManager::UndoWaitInsertion Start (%d)", waitInsertionCount_);
  if (waitInsertionCount_ != 0 && --waitInsertionCount_ == 0 && SetNumberProperty(port_property::kWaitInsertion, 0)) {
    WriteLog(kLogTrace, u"-- CDeviceManager::UndoWaitInsertion WaitInsertion undo.");
  }
  WriteLog(kLogTrace, u"-- CDeviceManager::UndoWaitInsertion End (%d)", waitInsertionCount_);
}

bool PortMonitorLink::SetNumberProperty(std::u16string_view property, uint32_t value) {
  Bytes record = BytesFromText(property);
  AppendLittleEndian(record, value);
  return record.size() <= kMaxNumberRecordSize && Request(PH_SET_PROPERTY_NUMBER, record, {});
}

std::optional<uint32_t> PortMonitorLink::ReadCapability(std::u16string_view property) {
  Bytes answer(kDataAnswerSize);
  if (!Request(PH_GET_PROPERTY_DATA, BytesFromText(property), answer)) return std::nullopt;
  return answer.front();
}

int32_t PortMonitorLink::GetNumberProperty(std::u16string_view setting, int32_t fallback) {
  if (const std::optional<std::u16string> text = ReadString(setting, kLongAnswerSize)) {
    const ParsedInt number = ParseInt(*text);
    if (number.length != 0 && number.length == text->size()) return number.value;
  }

  Bytes record = BytesFromText(setting);
  Append(record, BytesFromText(Format(u"%d", fallback)));
  Append(record, BytesFromText(u""));
  if (LockPort()) {
    Request(PH_SET_PROPERTY_STRING, record, {});
    UnlockPort();
  }
  return fallback;
}

void PortMonitorLink::SettlePort(const platform::Event& stop) {
  if (!LockPort()) return;
  stop.Wait(kSettleTime);
  UnlockPort();
}

}  // namespace ulvermon
