#include "platform/files.h"

#include <utility>

#include "base/scope_exit.h"
#include "platform/win32/win32.h"

namespace ulvermon::platform {
namespace {

DWORD AttributesOf(std::u16string_view path) { return GetFileAttributesW(Wide(std::u16string(path))); }

UniqueHandle OpenShared(std::u16string_view path, DWORD access, DWORD disposition) {
  return OwnFileHandle(CreateFileW(Wide(std::u16string(path)), access, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                   disposition, FILE_ATTRIBUTE_NORMAL, nullptr));
}

std::optional<uint64_t> SizeOf(HANDLE file) {
  LARGE_INTEGER size;
  if (!GetFileSizeEx(file, &size)) return std::nullopt;
  return size.QuadPart;
}

}  // namespace

bool PathExists(std::u16string_view path) { return AttributesOf(path) != INVALID_FILE_ATTRIBUTES; }

bool CreateFolders(std::u16string_view path) {
  if (PathExists(path)) return true;
  const size_t parentEnd = path.rfind(u'\\');
  if (parentEnd == std::u16string_view::npos || !CreateFolders(path.substr(0, parentEnd))) return false;
  if (CreateDirectoryW(Wide(std::u16string(path)), nullptr)) return true;
  const DWORD error = GetLastError();  // another process may have been quicker
  return error == ERROR_ALREADY_EXISTS || error == ERROR_FILE_EXISTS;
}

bool RemoveFolder(std::u16string_view path) { return RemoveDirectoryW(Wide(std::u16string(path))); }

bool RemoveFile(std::u16string_view path) { return DeleteFileW(Wide(std::u16string(path))); }

std::optional<std::vector<std::u16string>> ListFolder(std::u16string_view folder, std::u16string_view prefix) {
  const std::u16string pattern = std::u16string(folder).append(u"\\").append(prefix).append(u"*");
  std::vector<std::u16string> names;
  WIN32_FIND_DATAW entry;
  const HANDLE search = FindFirstFileW(Wide(pattern), &entry);
  if (search == INVALID_HANDLE_VALUE) {
    if (GetLastError() != ERROR_FILE_NOT_FOUND) return std::nullopt;
    return names;
  }
  const ScopeExit endSearch([search] { FindClose(search); });
  do {
    const std::wstring_view name = entry.cFileName;
    if (name != L"." && name != L"..") names.emplace_back(name.begin(), name.end());
  } while (FindNextFileW(search, &entry));
  if (GetLastError() != ERROR_NO_MORE_FILES) return std::nullopt;
  return names;
}

std::optional<std::vector<uint8_t>> ReadWholeFile(std::u16string_view path) {
  const UniqueHandle file = OpenShared(path, GENERIC_READ, OPEN_EXISTING);
  const auto size = file ? SizeOf(file.get()) : std::nullopt;
  if (!size || *size > MAXDWORD) return std::nullopt;
  std::vector<uint8_t> bytes(*size);
  DWORD read = 0;
  if (!ReadFile(file.get(), bytes.data(), static_cast<DWORD>(*size), &read, nullptr)) return std::nullopt;
  bytes.resize(read);
  return bytes;
}

bool AppendFile::Open(std::u16string_view path) {
  Close();
  UniqueHandle file = OpenShared(path, GENERIC_WRITE, OPEN_ALWAYS);
  if (!file || GetFileType(file.get()) != FILE_TYPE_DISK) return false;
  handle_ = file.release();
  return true;
}

bool AppendFile::IsOpen() const { return handle_ != nullptr; }

bool AppendFile::Append(std::span<const uint8_t> bytes) {
  DWORD written = 0;
  return handle_ && SetFilePointerEx(handle_, {}, nullptr, FILE_END) &&
         WriteFile(handle_, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) &&
         written == bytes.size();
}

std::optional<uint64_t> AppendFile::Size() const { return handle_ ? SizeOf(handle_) : std::nullopt; }

bool AppendFile::Close() { return !handle_ || CloseHandle(std::exchange(handle_, nullptr)); }

}  // namespace ulvermon::platform
