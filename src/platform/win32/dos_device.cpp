/*
 * Reads, adds and removes DOS device names, reporting a system failure as nothing or false.
 */
#include "platform/dos_device.h"

#include "base/text.h"
#include "platform/win32/win32.h"

namespace ulvermon::platform {

std::optional<std::vector<std::u16string>> DosDeviceTargets(const std::u16string& name) {
  char16_t list[kNameCapacity] = {};
  if (QueryDosDeviceW(Wide(name), Wide(list), kNameCapacity) == 0) return std::nullopt;
  std::vector<std::u16string> targets;
  for (std::u16string_view target : Split({list, kNameCapacity}, u'\0')) {
    // An empty string ends the list: "A\0B\0\0" gives A and B.
    if (target.empty()) break;
    targets.emplace_back(target);
  }
  return targets;
}

bool AddDosDevice(const std::u16string& name, const std::u16string& target) {
  return DefineDosDeviceW(DDD_RAW_TARGET_PATH, Wide(name), Wide(target));
}

bool RemoveDosDevice(const std::u16string& name) {
  // Without a target, only the name's newest definition goes, and an older one beneath it shows
  // again.
  return DefineDosDeviceW(DDD_REMOVE_DEFINITION, Wide(name), nullptr);
}

}  // namespace ulvermon::platform
