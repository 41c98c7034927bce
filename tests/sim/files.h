#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace ulvermon::sim {

// An entry's owner is the spooler's own account when the thread that made it acted as the spooler, and otherwise the
// client that the thread served: every thread starts as a client.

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

// Puts a link at `path` to `target`, which need not exist, as any user may in a folder that it may write. Like the
// system, the simulated disk follows a link on the way to something below it, and never the link at a path's end.
void MakeLink(std::u16string_view path, std::u16string_view target);
// Whether a folder was made with rights of its own, not its parent's.
bool IsGuarded(std::u16string_view path);

}  // namespace ulvermon::sim
