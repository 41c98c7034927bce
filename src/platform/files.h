#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

// Files and folders on disk. Paths are full Windows paths, and names compare without regard to case.
namespace ulvermon::platform {

// True for a file and for a folder.
bool PathExists(std::u16string_view path);
// Creates a folder with any missing parents. One that exists already is a success.
bool CreateFolders(std::u16string_view path);
// Fails for a folder that is not empty.
bool RemoveFolder(std::u16string_view path);
// Fails for a file that somebody holds open.
bool RemoveFile(std::u16string_view path);
// The names in a folder that begin with the prefix, in no particular order; nothing when it cannot be listed.
std::optional<std::vector<std::u16string>> ListFolder(std::u16string_view folder, std::u16string_view prefix);
std::optional<std::vector<uint8_t>> ReadWholeFile(std::u16string_view path);

// A disk file held open for appending, which others may read and write meanwhile. Not thread-safe.
class AppendFile {
 public:
  AppendFile() = default;
  AppendFile(const AppendFile&) = delete;
  AppendFile& operator=(const AppendFile&) = delete;
  ~AppendFile() { Close(); }

  // Closes the file held so far and opens this one, keeping its content or creating it. A device is refused.
  bool Open(std::u16string_view path);
  bool IsOpen() const;
  // Moves to the present end of the file and writes there; true when every byte was written.
  bool Append(std::span<const uint8_t> bytes);
  std::optional<uint64_t> Size() const;
  // The file is let go even when the system reports a failure. True when none was open.
  bool Close();

 private:
  void* handle_ = nullptr;
};

}  // namespace ulvermon::platform
