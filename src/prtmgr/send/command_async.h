#pragma once

#include <cstdint>
#include <span>

namespace ulvermon {

// Answers the control code PH_COMMAND_ASYNC: opens, marks, ends, restarts or aborts a job in the handle's send engine.
uint32_t CommandAsync(uint64_t handleNumber, std::span<const uint8_t> input);

}  // namespace ulvermon
