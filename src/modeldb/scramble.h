#pragma once

#include <cstdint>

namespace ulvermon {

// The transform between a byte of model text and a byte of the model data file. It is its own inverse, so the packer
// and the reader share it. It discourages casual edits and hides nothing.
constexpr uint8_t ScrambleModelByte(uint8_t byte) { return static_cast<uint8_t>(~byte); }

}  // namespace ulvermon
