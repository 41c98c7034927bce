#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/spooler.h"

// The registry as the ports use it. Each port has a key below the language monitor's own; a number directly under the
// monitor's key serves every port that has none of its own.
namespace ulvermon {

// Four bytes that are not text; nothing for any other value.
std::optional<uint32_t> ReadRegistryNumber(const std::u16string& key, std::u16string_view name);
// A terminated text of at most 259 characters; nothing for any other value.
std::optional<std::u16string> ReadRegistryText(const std::u16string& key, std::u16string_view name);

// The key of the language monitor that the printer's driver names.
std::optional<std::u16string> GetMonitorKeyPath(const platform::Printer& printer);

struct PortSettingsKey {
  std::u16string monitorKey;  // empty: nothing can be read or written
  std::u16string portName;    // empty: the monitor's key stands for the port's

  std::u16string Path() const { return portName.empty() ? monitorKey : monitorKey + u'\\' + portName; }
};

std::optional<uint32_t> ReadPortSettingNumber(const PortSettingsKey& key, std::u16string_view name);
// A text has no fallback to the monitor's key.
std::optional<std::u16string> ReadPortSettingText(const PortSettingsKey& key, std::u16string_view name);

bool WritePortSettingNumber(const PortSettingsKey& key, std::u16string_view name, uint32_t value);
bool WritePortSettingText(const PortSettingsKey& key, std::u16string_view name, std::u16string_view text);

}  // namespace ulvermon
