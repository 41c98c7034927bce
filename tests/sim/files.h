#pragma once

#include <cstddef>
#include <optional>
#include <string>

namespace ulvermon::sim {

// The switches of the simulated disk, reached through State<Disk>(). Its content is made and read through
// platform/files.h; it starts with nothing but the drives.
struct Disk {
  std::optional<std::u16string> commonAppData = u"C:\\ProgramData";
  std::optional<std::u16string> programFiles = u"C:\\Program Files";
  bool refuseCreates = false;
  bool refuseWrites = false;
  bool refuseRemovals = false;
  bool refuseListings = false;
  size_t lookUps = 0;  // how often a path or a known folder was looked up
};

}  // namespace ulvermon::sim
