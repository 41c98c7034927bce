#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "base/bytes.h"

namespace ulvermon::platform {

enum class ValueType : uint32_t { None = 0, Text = 1, ExpandText = 2, Binary = 3, Number = 4, TextList = 7 };

// A value as stored: its bytes need not fit its type.
struct RegistryValue {
  ValueType type = ValueType::None;
  Bytes data;
};

// Keys are paths below HKEY_LOCAL_MACHINE. A value of more than `maxSize` bytes is not read.
std::optional<RegistryValue> ReadRegistry(const std::u16string& key, const std::u16string& name, size_t maxSize);

// Creates the key when it is missing.
bool WriteRegistry(const std::u16string& key, const std::u16string& name, ValueType type, ByteView data);

}  // namespace ulvermon::platform
