#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace ulvermon::platform {

// Records which module we are, as DllMain learns it. Null stands for the process's program.
void SetOwnModule(void* module);

// The full path of that module's file; nothing when it cannot be read or is longer than 259 characters.
std::optional<std::u16string> OwnModulePath();

struct SystemVersion {
  uint32_t major = 0;
  uint32_t minor = 0;
};

SystemVersion ReadSystemVersion();

// Replaces each %NAME% by its environment variable; nothing when the result is longer than 259 characters.
std::optional<std::u16string> ExpandEnvironment(const std::u16string& text);

void WriteDebugOutput(const char16_t* text);

}  // namespace ulvermon::platform
