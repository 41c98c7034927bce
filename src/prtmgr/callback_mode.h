#pragma once

#include <cstdint>

// While one of these is set in a handle's mode, the answers of that exchange reach only the callbacks that were
// registered with the same bit as a flag.
namespace ulvermon::callback_mode {

constexpr uint32_t kDeviceCheck = 1;  // keeps every event from the others, except the device and offline states
constexpr uint32_t kJobCompletion = 2;
constexpr uint32_t kPrinterCheck = 4;
constexpr uint32_t kPageWait = 8;

// The value for CCallbackRegistry::SetMode that takes `bits` out of the mode.
constexpr uint32_t Clear(uint32_t bits) { return bits << 16; }

}  // namespace ulvermon::callback_mode
