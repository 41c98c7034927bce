#include "platform/files.h"

#include <utility>

#include "base/scope_exit.h"
#include "platform/win32/win32.h"

#include <aclapi.h>
#include <sddl.h>

namespace ulvermon::platform {
namespace {

// The system and the administrators: everything. Other accounts, on the folder: list it, read its attributes and add
// files, but no subfolder, no deleting of entries and no change of attributes, rights or owner. On each file in it:
// append and read its attributes. The owner of a file, whoever made it (S-1-3-4 takes the place of the rights an owner
// has anyway): read, write and delete it, so that another process's rotation can remove its own old files, but not
// change its rights.
constexpr wchar_t kGuardedFolderRights[] =
    L"D:P(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)(A;;0x1200ab;;;AU)(A;OIIO;0x12008c;;;AU)(A;OIIO;FRFWSD;;;S-1-3-4)";

// Every attribute that makes an entry something other than a plain file.
constexpr DWORD kNotPlain = FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DEVICE;

// Without the right to write anywhere else, every write goes to the end of the file as it then is, in one step, so
// that writers who share the file cannot overwrite each other.
constexpr DWORD kAppendOnly = FILE_APPEND_DATA | FILE_READ_ATTRIBUTES | SYNCHRONIZE;

DWORD AttributesOf(std::u16string_view path) { return GetFileAttributesW(Wide(std::u16string(path))); }

// As the system's own deletion shares, so that only a holder that refuses deletion stops one.
constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// Opens a link itself, so that what it points to is never reached through it.
constexpr DWORD kNoLinks = FILE_FLAG_OPEN_REPARSE_POINT;

UniqueHandle OpenShared(std::u16string_view path, DWORD access, DWORD disposition, DWORD flags = 0,
                        DWORD sharing = FILE_SHARE_READ | FILE_SHARE_WRITE) {
  return OwnFileHandle(CreateFileW(Wide(std::u16string(path)), access, sharing, nullptr, disposition,
                                   FILE_ATTRIBUTE_NORMAL | flags, nullptr));
}

// How many names a plain disk file has; nothing for a folder, a link, a device or what cannot be read.
std::optional<DWORD> NamesOfPlainFile(HANDLE file) {
  BY_HANDLE_FILE_INFORMATION info;
  if (GetFileType(file) != FILE_TYPE_DISK || !GetFileInformationByHandle(file, &info)) return std::nullopt;
  if ((info.dwFileAttributes & kNotPlain) != 0) return std::nullopt;
  return info.nNumberOfLinks;
}

// A plain file that no other name reaches.
bool IsPlainFile(HANDLE file) { return NamesOfPlainFile(file) == 1u; }

bool IsProcessAccount(PSID sid) {
  HANDLE token = nullptr;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return false;
  const UniqueHandle owned(token);
  alignas(TOKEN_USER) BYTE user[sizeof(TOKEN_USER) + SECURITY_MAX_SID_SIZE];
  DWORD size = 0;
  return GetTokenInformation(token, TokenUser, user, sizeof user, &size) &&
         EqualSid(reinterpret_cast<TOKEN_USER*>(user)->User.Sid, sid);
}

std::optional<Owner> OwnerOf(HANDLE entry) {
  PSID owner = nullptr;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  if (GetSecurityInfo(entry, SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION, &owner, nullptr, nullptr, nullptr,
                      &descriptor) != ERROR_SUCCESS) {
    return std::nullopt;
  }
  const ScopeExit freeDescriptor([descriptor] { LocalFree(descriptor); });
  if (IsWellKnownSid(owner, WinLocalSystemSid)) return Owner::System;
  if (IsWellKnownSid(owner, WinBuiltinAdministratorsSid)) return Owner::Administrators;
  return IsProcessAccount(owner) ? Owner::Process : Owner::Other;
}

std::optional<uint64_t> SizeOf(HANDLE file) {
  LARGE_INTEGER size;
  if (!GetFileSizeEx(file, &size)) return std::nullopt;
  return size.QuadPart;
}

}  // namespace

bool PathExists(std::u16string_view path) { return AttributesOf(path) != INVALID_FILE_ATTRIBUTES; }

std::optional<Entry> Inspect(std::u16string_view path) {
  const UniqueHandle entry = OpenShared(path, READ_CONTROL | FILE_READ_ATTRIBUTES, OPEN_EXISTING,
                                        kNoLinks | FILE_FLAG_BACKUP_SEMANTICS, kShareAll);
  BY_HANDLE_FILE_INFORMATION info;
  if (!entry || !GetFileInformationByHandle(entry.get(), &info)) return std::nullopt;
  const auto owner = OwnerOf(entry.get());
  if (!owner) return std::nullopt;
  const DWORD attributes = info.dwFileAttributes;
  EntryKind kind = EntryKind::File;
  if (attributes & FILE_ATTRIBUTE_REPARSE_POINT) {
    kind = EntryKind::Link;
  } else if (attributes & FILE_ATTRIBUTE_DIRECTORY) {
    kind = EntryKind::Folder;
  } else if ((attributes & FILE_ATTRIBUTE_DEVICE) || GetFileType(entry.get()) != FILE_TYPE_DISK) {
    kind = EntryKind::Other;
  }
  return Entry{kind, *owner};
}

bool CreateGuardedFolder(std::u16string_view path) {
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(kGuardedFolderRights, SDDL_REVISION_1, &descriptor,
                                                            nullptr)) {
    return false;
  }
  const ScopeExit freeDescriptor([descriptor] { LocalFree(descriptor); });
  SECURITY_ATTRIBUTES attributes{sizeof attributes, descriptor, FALSE};
  if (CreateDirectoryW(Wide(std::u16string(path)), &attributes)) return true;
  const DWORD error = GetLastError();  // another process may have been quicker
  return error == ERROR_ALREADY_EXISTS || error == ERROR_FILE_EXISTS;
}

bool CreateFolders(std::u16string_view path) {
  if (PathExists(path)) return true;
  const size_t parentEnd = path.rfind(u'\\');
  if (parentEnd == std::u16string_view::npos || !CreateFolders(path.substr(0, parentEnd))) return false;
  if (CreateDirectoryW(Wide(std::u16string(path)), nullptr)) return true;
  const DWORD error = GetLastError();  // another process may have been quicker
  return error == ERROR_ALREADY_EXISTS || error == ERROR_FILE_EXISTS;
}

bool RemoveFolder(std::u16string_view path) { return RemoveDirectoryW(Wide(std::u16string(path))); }

// Deleted through a handle to the entry itself, so that what is deleted is what was looked at.
bool RemoveFile(std::u16string_view path) {
  const UniqueHandle file = OpenShared(path, DELETE | FILE_READ_ATTRIBUTES, OPEN_EXISTING, kNoLinks, kShareAll);
  FILE_DISPOSITION_INFO disposition{TRUE};
  return file && NamesOfPlainFile(file.get()) &&
         SetFileInformationByHandle(file.get(), FileDispositionInfo, &disposition, sizeof disposition);
}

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
    if ((entry.dwFileAttributes & kNotPlain) == 0) names.emplace_back(name.begin(), name.end());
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
  UniqueHandle file = OpenShared(path, kAppendOnly, OPEN_ALWAYS, kNoLinks);
  if (!file || !IsPlainFile(file.get())) return false;
  handle_ = file.release();
  return true;
}

bool AppendFile::IsOpen() const { return handle_ != nullptr; }

bool AppendFile::Append(std::span<const uint8_t> bytes) {
  DWORD written = 0;
  return handle_ && WriteFile(handle_, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) &&
         written == bytes.size();
}

std::optional<uint64_t> AppendFile::Size() const { return handle_ ? SizeOf(handle_) : std::nullopt; }

bool AppendFile::Close() { return !handle_ || CloseHandle(std::exchange(handle_, nullptr)); }

}  // namespace ulvermon::platform
