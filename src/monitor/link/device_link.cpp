#include "monitor/link/device_link.h"

#include <algorithm>
#include <array>

#include "base/port_properties.h"
#include "base/power_report.h"
#include "base/text.h"

namespace ulvermon {

bool DeviceLink::IsNameInList(std::u16string_view portNames) const {
  return std::ranges::any_of(Split(portNames, u','),
                             [this](std::u16string_view name) { return EqualsIgnoreCase(name, CopyNameString()); });
}

bool DeviceLink::SendCommand(std::initializer_list<uint32_t> words) {
  const ByteView record(reinterpret_cast<const uint8_t*>(words.begin()), words.size() * sizeof(uint32_t));
  return Request(PH_COMMAND_ASYNC, record, {});
}

std::optional<uint32_t> DeviceLink::ReadState(uint32_t code) {
  uint32_t value = 0;
  if (!Request(code, {}, MutableImageOf(value))) return std::nullopt;
  return value;
}

std::optional<uint32_t> DeviceLink::ReadPower() {
  std::array<uint8_t, power_report::kSize> answer{};
  const std::optional<uint32_t> returned = Call(PH_GET_PORT_POWER, {}, answer);
  return returned ? power_report::DecodeAnswer(answer, *returned) : std::nullopt;
}

std::optional<AutoStatus> DeviceLink::ReadAutoStatus() {
  std::array<uint8_t, AutoStatus::kSize> answer{};
  const std::optional<uint32_t> returned = Call(PH_GET_ASB, {}, answer);
  return returned ? AutoStatus::DecodeAnswer(answer, *returned) : std::nullopt;
}

std::optional<uint32_t> DeviceLink::ReadNumber(std::u16string_view property) {
  uint32_t value = 0;
  if (!Request(PH_GET_PROPERTY_NUMBER, BytesFromText(property), MutableImageOf(value))) return std::nullopt;
  return value;
}

std::optional<std::u16string> DeviceLink::ReadString(std::u16string_view property, size_t answerSize) {
  Bytes answer(answerSize);
  if (!Request(PH_GET_PROPERTY_STRING, BytesFromText(property), answer)) return std::nullopt;
  return TextFromBytes(answer);
}

bool DeviceLink::IsSerialPort() {
  const std::optional<std::u16string> kind = ReadString(port_property::kPortType, kLongAnswerSize);
  return kind && Contains(*kind, u"COM");
}

}  // namespace ulvermon
