#include "ports/port_settings.h"

#include "base/bytes.h"
#include "base/text.h"
#include "platform/registry.h"

namespace ulvermon {
namespace {

using platform::ValueType;

constexpr char16_t kMonitorsKey[] = u"SYSTEM\\CurrentControlSet\\Control\\Print\\Monitors\\";

bool IsText(ValueType type) { return type == ValueType::Text || type == ValueType::ExpandText; }

bool WritePortSetting(const PortSettingsKey& key, std::u16string_view name, ValueType type, ByteView data) {
  return !key.monitorKey.empty() && platform::WriteRegistry(key.Path(), std::u16string(name), type, data);
}

}  // namespace

std::optional<uint32_t> ReadRegistryNumber(const std::u16string& key, std::u16string_view name) {
  const auto value = platform::ReadRegistry(key, std::u16string(name), sizeof(uint32_t));
  // The text "5" is four bytes long too, and would read as 53.
  if (!value || IsText(value->type) || value->type == ValueType::TextList) return std::nullopt;
  return ReadLittleEndian<uint32_t>(value->data);
}

std::optional<std::u16string> ReadRegistryText(const std::u16string& key, std::u16string_view name) {
  const auto value = platform::ReadRegistry(key, std::u16string(name), kNameCapacity * sizeof(char16_t));
  if (!value || !IsText(value->type)) return std::nullopt;
  std::u16string text = TextFromBytes(value->data);
  const bool terminated = text.size() < value->data.size() / sizeof(char16_t);
  if (!terminated) return std::nullopt;
  return text;
}

std::optional<std::u16string> GetMonitorKeyPath(const platform::Printer& printer) {
  const auto monitorName = printer.DriverMonitorName();
  if (!monitorName || monitorName->empty()) return std::nullopt;
  std::u16string path = kMonitorsKey + *monitorName;
  if (path.size() > kMaxNameLength) return std::nullopt;
  return path;
}

std::optional<uint32_t> ReadPortSettingNumber(const PortSettingsKey& key, std::u16string_view name) {
  if (key.monitorKey.empty()) return std::nullopt;
  const auto own = ReadRegistryNumber(key.Path(), name);
  return own || key.portName.empty() ? own : ReadRegistryNumber(key.monitorKey, name);
}

std::optional<std::u16string> ReadPortSettingText(const PortSettingsKey& key, std::u16string_view name) {
  if (key.monitorKey.empty()) return std::nullopt;
  return ReadRegistryText(key.Path(), name);
}

bool WritePortSettingNumber(const PortSettingsKey& key, std::u16string_view name, uint32_t value) {
  return WritePortSetting(key, name, ValueType::Number, ImageOf(value));
}

bool WritePortSettingText(const PortSettingsKey& key, std::u16string_view name, std::u16string_view text) {
  return WritePortSetting(key, name, ValueType::Text, BytesFromText(text));
}

}  // namespace ulvermon
