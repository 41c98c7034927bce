#pragma once

#include <map>
#include <string>
#include <vector>

namespace ulvermon::sim {

// Reach it through State<DosDevices>().
struct DosDevices {
  std::map<std::u16string, std::vector<std::u16string>> targets;  // by name, the newest first
};

}  // namespace ulvermon::sim
