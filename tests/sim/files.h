#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace ulvermon::sim {

// An entry's owner is the spooler's own account when the thread that made it acted as the spooler, and otherwise the
// client that the thread served: every thread starts as a client, so what a test's thread makes is another account's.

// The switches of the simulated disk, reached through State<Disk>(). Its content is made and read through
// platform/files.h and the helpers below; it starts with nothing but the drives, the known folders and the folder of
// the module.
struct Disk {
  std::optional<std::u16string> commonAppData = u"C:\\ProgramData";
  std::optional<std::u16string> programFiles = u"C:\\Program Files";
  bool refuseCreates = false;
  bool refuseWrites = false;
  bool refuseRemovals = false;
  bool refuseListings = false;
  size_t lookUps = 0;  // how often a path, an entry of a folder or a known folder was looked up, or a folder listed
  // Runs on the thread that looked at what stands at a path, by Inspect or by opening a folder below another, right
  // after the look and with its full path: a way in between a check and what is done after it.
  std::function<void(std::u16string_view path)> afterLook;
};

// What another account does to an entry that it has opened. Each switch may be turned off again.
struct Holds {
  bool unshared = false;  // held open with no sharing: nobody else may read, write or delete it meanwhile
  bool readOnly = false;  // it may be read, but neither written nor deleted
  // An oplock whose break is never acknowledged: an open by path that breaks it waits until this is turned off, and
  // one that completes at once finds the entry busy.
  bool oplocked = false;
  // A byte range locked from the file's end onward, as any account that may read the file can: every append fails.
  bool lockedPastEnd = false;
};

// The switches of what stands at `path`, which must exist.
Holds& HoldsOf(std::u16string_view path);

// A folder and any missing parents, as the calling thread's account, with the rights that they inherit.
void MakeFolders(std::u16string_view path);
// A file of `size` bytes and any missing folders, as the calling thread's account. One that exists is extended.
void MakeFile(std::u16string_view path, size_t size = 0);
// Puts a link at `path` to `target`, which need not exist, as any user may in a folder that it may write; whatever
// stood there goes. Like the system, the simulated disk follows a link on the way to something below it, and never
// the link at a path's end.
void MakeLink(std::u16string_view path, std::u16string_view target);
// Gives the file at `path` a second name, `other`, in a folder that exists.
void AddName(std::u16string_view path, std::u16string_view other);

// Whether an entry was given rights of its own, not its parent's.
bool IsGuarded(std::u16string_view path);

}  // namespace ulvermon::sim
