#pragma once

#include <optional>
#include <string>

namespace ulvermon::platform {

// The system's well-known folders, without a closing backslash; nothing when the system names none.
std::optional<std::u16string> CommonAppDataFolder();
std::optional<std::u16string> ProgramFilesFolder();

}  // namespace ulvermon::platform
