#pragma once

#include <cstdint>
#include <string_view>

#include "base/product.h"

namespace ulvermon {

enum class PortType : uint32_t { Unsupported = 0, Serial = 1, Parallel = 2, Usb = 3, StandardTcp = 4, Own = 10 };

// The driver's own ports are known by name alone; any other must also be one that the spooler lists.
PortType GetPortTypeFromName(const char16_t* portName);

}  // namespace ulvermon
