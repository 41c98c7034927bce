#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

// Files and folders on disk. Paths are full Windows paths, and names compare without regard to case.
namespace ulvermon::platform {

enum class EntryKind { File, Folder, Link, Other };  // Other: a device, or whatever else is not a plain file

// Who owns a file or folder. Process: the account that this process runs as, when it is neither of the others.
enum class Owner { System, Administrators, Process, Other };

struct Entry {
  EntryKind kind = EntryKind::Other;
  Owner owner = Owner::Other;
};

// True for a file and for a folder.
bool PathExists(std::u16string_view path);
// What stands at the path itself: a link there is reported, not followed. Nothing when nothing does.
std::optional<Entry> Inspect(std::u16string_view path);
// Creates a folder with any missing parents. One that exists already is a success.
bool CreateFolders(std::u16string_view path);
// Creates one folder below one that exists, as the calling thread's account, with rights of its own rather than its
// parent's: the system and the administrators control it; any other account may add files and append to any file,
// and read, write and delete the files that it owns, but delete nothing else and change no rights or owner. One
// that exists already is a success, whatever its rights: Inspect tells whose it is.
bool CreateGuardedFolder(std::u16string_view path);
// Fails for a folder that is not empty.
bool RemoveFolder(std::u16string_view path);
// Removes a plain file: a folder, a device or a link there is left alone, and what a link points to as well. Fails
// for a file that somebody holds open.
bool RemoveFile(std::u16string_view path);
// The plain files in a folder whose names begin with the prefix, in no particular order: no folder, link or device.
// Nothing when the folder cannot be listed.
std::optional<std::vector<std::u16string>> ListFolder(std::u16string_view folder, std::u16string_view prefix);
std::optional<std::vector<uint8_t>> ReadWholeFile(std::u16string_view path);

// A disk file held open for appending only, which others may read and write meanwhile. Not thread-safe.
class AppendFile {
 public:
  AppendFile() = default;
  AppendFile(const AppendFile&) = delete;
  AppendFile& operator=(const AppendFile&) = delete;
  ~AppendFile() { Close(); }

  // Closes the file held so far and opens this one, keeping its content or creating it. Only a plain file is held: a
  // device, a link (which is not followed) and a file with more than one name are refused.
  bool Open(std::u16string_view path);
  bool IsOpen() const;
  // Writes at the present end of the file, in one step with finding it, whoever else appends; true when every byte
  // was written.
  bool Append(std::span<const uint8_t> bytes);
  std::optional<uint64_t> Size() const;
  // The file is let go even when the system reports a failure. True when none was open.
  bool Close();

 private:
  void* handle_ = nullptr;
};

}  // namespace ulvermon::platform
