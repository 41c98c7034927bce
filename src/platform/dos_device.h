#pragma once

#include <optional>
#include <string>
#include <vector>

// DOS device names such as COM1, each a stack of paths in the system's object tree.
namespace ulvermon::platform {

// The newest first. Nothing when the name is unknown or its targets need more than 260 characters.
std::optional<std::vector<std::u16string>> DosDeviceTargets(const std::u16string& name);

bool AddDosDevice(const std::u16string& name, const std::u16string& target);

// Removes the newest target.
bool RemoveDosDevice(const std::u16string& name);

}  // namespace ulvermon::platform
