#include "sim/dos_device.h"

#include "platform/dos_device.h"
#include "sim/sim.h"

namespace ulvermon::platform {

std::optional<std::vector<std::u16string>> DosDeviceTargets(const std::u16string& name) {
  sim::Call call;
  const auto& targets = sim::State<sim::DosDevices>().targets;
  const auto found = targets.find(name);
  if (found == targets.end()) return std::nullopt;
  return found->second;
}

bool AddDosDevice(const std::u16string& name, const std::u16string& target) {
  sim::Call call;
  auto& stack = sim::State<sim::DosDevices>().targets[name];
  stack.insert(stack.begin(), target);
  return true;
}

bool RemoveDosDevice(const std::u16string& name) {
  sim::Call call;
  auto& targets = sim::State<sim::DosDevices>().targets;
  const auto found = targets.find(name);
  if (found == targets.end()) return false;
  found->second.erase(found->second.begin());
  if (found->second.empty()) targets.erase(found);
  return true;
}

}  // namespace ulvermon::platform
