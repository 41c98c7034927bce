#pragma once

#include <cstddef>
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
// Fails for a folder that is not empty.
bool RemoveFolder(std::u16string_view path);
// Removes a plain file: a folder, a device or a link there is left alone, and what a link points to as well. Fails
// for a file that somebody holds open.
bool RemoveFile(std::u16string_view path);
// The plain files in a folder whose names begin with the prefix, in no particular order: no folder, link or device.
// Nothing when the folder cannot be listed.
std::optional<std::vector<std::u16string>> ListFolder(std::u16string_view folder, std::u16string_view prefix);
std::optional<std::vector<uint8_t>> ReadWholeFile(std::u16string_view path);

// What an open of an entry of a folder that other accounts may write found. It never waits for another's hold.
enum class OpenResult {
  Opened,   // done, and the entry is ours (see Folder)
  Missing,  // nothing of that name
  Busy,     // another holds it: a sharing conflict, or an oplock whose break is in progress; it may do later
  Foreign,  // not ours: a link or mount point, a folder, a device, a file with more than one name, or an owner that is
            // neither the system, the administrators nor this process's account
  Refused,  // ours, but we may not do it: read-only, access denied
  Failed,   // anything else
};

// A folder held open by its handle. Entries are named relative to it and every open below it completes at once, even
// when another account holds an oplock on the entry, so that neither a link, a mount point or a rename put on the path
// after the check nor a hold of another account reaches what is done in it. The handle may only list the folder and
// open entries below it, so that it keeps out every later open of the folder that shares nothing, but none that shares
// reading. An entry is ours when it is a plain disk file with one name whose owner is the system, the administrators
// or this process's account. Move-only; not thread-safe.
class Folder {
 public:
  Folder() = default;
  Folder(Folder&& other) noexcept;
  Folder& operator=(Folder&& other) noexcept;
  ~Folder();

  // A folder that only the system and the administrators may change, such as the common application-data folder, by
  // its full path. Nothing when it cannot be opened.
  static std::optional<Folder> OpenSystem(std::u16string_view path);

  // The folder `name` in this one, made as the calling thread's account when missing. Never reached through a link:
  // a link or mount point of that name, or anything but a folder, is refused. Kept only when its owner is the system,
  // the administrators or this process's account, and then given the guarded rights through its handle, again when
  // it has them already: the system and the administrators control it; any other account may list it, add files and
  // append to any file, and read, write and delete the files that it owns, but make no folder, delete nothing else
  // and change no attributes, rights or owner.
  std::optional<Folder> OpenGuarded(std::u16string_view name) const;

  // The names of the entries in it that begin with `prefix` and that the listing shows as plain files, in no
  // particular order. The system gives only the entries that begin with `prefix`, and reads no more than `most` of
  // them, whatever they are. Nothing when it cannot be listed or was deleted. What a name is, is only a claim until it
  // is opened.
  std::optional<std::vector<std::u16string>> List(std::u16string_view prefix, size_t most) const;

  // Whether the entry is ours, looked at through a handle of its own that reads only its attributes and owner.
  OpenResult Check(std::u16string_view name) const;

  // Deletes a file of ours (Opened). Anything else is left as it is.
  OpenResult RemoveFile(std::u16string_view name) const;

  // Deletes this folder when it is empty, through a handle of its own opened through this one, and lets go of it
  // either way.
  bool RemoveSelf();

 private:
  friend class AppendFile;  // which opens its files through the folder's handle
  void* handle_ = nullptr;
};

// A disk file held open for appending only, which others may read and write meanwhile. Not thread-safe.
class AppendFile {
 public:
  enum class Disposition { OpenExisting, CreateNew };

  AppendFile() = default;
  AppendFile(const AppendFile&) = delete;
  AppendFile& operator=(const AppendFile&) = delete;
  ~AppendFile() { Close(); }

  // Closes the file held so far and opens this one, keeping its content or creating it. Only a plain file is held: a
  // device, a link (which is not followed) and a file with more than one name are refused.
  bool Open(std::u16string_view path);
  // Closes the file held so far and opens `name` in the folder for appending only. CreateNew makes the file, as the
  // calling thread's account and with rights of its own, not the folder's: the system and the administrators may do
  // everything, any other account may append and read its attributes and rights and nothing else; it answers Busy or
  // Foreign, not Opened, when something of that name is there already. OpenExisting opens only what is there. The file
  // is held only when it is ours (Foreign otherwise).
  OpenResult Open(const Folder& folder, std::u16string_view name, Disposition disposition);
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
