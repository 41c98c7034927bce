#pragma once

#include <string>
#include <string_view>

namespace ulvermon {

// A port name up to its last colon: "COM1:" gives "COM1".
inline std::u16string DeviceNameOf(std::u16string_view portName) {
  return std::u16string(portName.substr(0, portName.rfind(u':')));
}

}  // namespace ulvermon
