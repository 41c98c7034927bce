#pragma once

#include <cstdint>

namespace ulvermon::platform {

// The calling thread's last error; the values are in base/error_codes.h. Any call that reaches the system may change
// it, so read it at once and set it last.
uint32_t LastError();
void SetLastErrorCode(uint32_t code);

}  // namespace ulvermon::platform
