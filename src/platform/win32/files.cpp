#include "platform/files.h"

#include <cstddef>
#include <utility>

#include "base/scope_exit.h"
#include "platform/win32/win32.h"

#include <aclapi.h>
#include <sddl.h>
#include <winternl.h>

// The toolchain's headers declare it for drivers alone.
extern "C" NTSTATUS NTAPI NtQueryDirectoryFile(HANDLE file, HANDLE event, PIO_APC_ROUTINE apc, PVOID apcContext,
                                               PIO_STATUS_BLOCK io, PVOID entries, ULONG length,
                                               FILE_INFORMATION_CLASS kind, BOOLEAN singleEntry, PUNICODE_STRING mask,
                                               BOOLEAN restart);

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

// What a file that we make may be used for: the system and the administrators, everything; any other account, what
// the guarded folder gives it on each file (append, read its attributes, extended attributes and rights), so that the
// product's other processes can add their lines and check whose the file is, but nobody else can read them.
constexpr wchar_t kOwnFileRights[] = L"D:P(A;;FA;;;SY)(A;;FA;;;BA)(A;;0x12008c;;;AU)";

// The native results that an open below a folder tells apart, as the system documents them.
namespace status {
constexpr NTSTATUS kOplockBreakInProgress = 0x00000108;  // a success: the handle is there, the holder not yet gone
constexpr NTSTATUS kNoMoreFiles = static_cast<NTSTATUS>(0x80000006);
constexpr NTSTATUS kNoSuchFile = static_cast<NTSTATUS>(0xC000000F);
constexpr NTSTATUS kAccessDenied = static_cast<NTSTATUS>(0xC0000022);
constexpr NTSTATUS kObjectNameNotFound = static_cast<NTSTATUS>(0xC0000034);
constexpr NTSTATUS kObjectNameCollision = static_cast<NTSTATUS>(0xC0000035);
constexpr NTSTATUS kObjectPathNotFound = static_cast<NTSTATUS>(0xC000003A);
constexpr NTSTATUS kSharingViolation = static_cast<NTSTATUS>(0xC0000043);
constexpr NTSTATUS kDeletePending = static_cast<NTSTATUS>(0xC0000056);
constexpr NTSTATUS kFileIsADirectory = static_cast<NTSTATUS>(0xC00000BA);
constexpr NTSTATUS kNotADirectory = static_cast<NTSTATUS>(0xC0000103);
constexpr NTSTATUS kCannotDelete = static_cast<NTSTATUS>(0xC0000121);
}  // namespace status

OpenResult ResultOf(NTSTATUS failure) {
  switch (failure) {
    case status::kSharingViolation:
    case status::kDeletePending:
      return OpenResult::Busy;
    case status::kAccessDenied:
    case status::kCannotDelete:
      return OpenResult::Refused;
    case status::kObjectNameNotFound:
    case status::kObjectPathNotFound:
      return OpenResult::Missing;
    case status::kFileIsADirectory:
    case status::kNotADirectory:
      return OpenResult::Foreign;
    default:
      return OpenResult::Failed;
  }
}

// The structures that the native open takes, as this toolchain lays them out.
static_assert(sizeof(UNICODE_STRING) == 16 && offsetof(UNICODE_STRING, Buffer) == 8);
static_assert(sizeof(OBJECT_ATTRIBUTES) == 48 && offsetof(OBJECT_ATTRIBUTES, RootDirectory) == 8 &&
              offsetof(OBJECT_ATTRIBUTES, SecurityDescriptor) == 32);
static_assert(sizeof(IO_STATUS_BLOCK) == 16);

// One name within a folder: no path, no stream, nothing that leads out of it.
bool IsPlainName(std::u16string_view name) {
  constexpr size_t kLongestName = 255;
  return !name.empty() && name.size() <= kLongestName && name != u"." && name != u".." &&
         name.find_first_of(u"\\/:") == std::u16string_view::npos;
}

// Holds what a relative open gave: a handle, or the reason that there is none.
struct RelativeOpen {
  UniqueHandle handle;
  OpenResult result = OpenResult::Failed;
  bool taken = false;  // what was to be made is there already
};

struct RelativeRequest {
  ACCESS_MASK access = 0;
  ULONG disposition = FILE_OPEN;
  ULONG options = 0;  // besides those that every open below a folder takes
  ULONG sharing = kShareAll;
  PSECURITY_DESCRIPTOR rights = nullptr;  // for what the open makes
};

// A native view of `text`, good for as long as `text` is.
UNICODE_STRING NativeText(std::u16string& text) {
  const auto bytes = static_cast<USHORT>(text.size() * sizeof(char16_t));
  return {bytes, bytes, Wide(text.data())};
}

// Every open completes at once, even when another holds an oplock on the entry, whose break we would otherwise wait
// for.
constexpr ULONG kAtOnce = FILE_COMPLETE_IF_OPLOCKED | FILE_SYNCHRONOUS_IO_NONALERT;
// And below a folder, it opens a link itself, never what the link points to.
constexpr ULONG kEveryOpenBelow = kAtOnce | FILE_OPEN_REPARSE_POINT;

// Opens `path` relative to `root`, or a full native path when `root` is null. An empty path relative to a handle
// opens the same entry again, with the access asked for.
RelativeOpen OpenNative(HANDLE root, std::u16string path, const RelativeRequest& request, ULONG everyOpen) {
  UNICODE_STRING native = NativeText(path);
  OBJECT_ATTRIBUTES attributes{.Length = sizeof(OBJECT_ATTRIBUTES),
                               .RootDirectory = root,
                               .ObjectName = &native,
                               .Attributes = OBJ_CASE_INSENSITIVE,
                               .SecurityDescriptor = request.rights,
                               .SecurityQualityOfService = nullptr};
  IO_STATUS_BLOCK io{};
  HANDLE handle = nullptr;
  const NTSTATUS result =
      NtCreateFile(&handle, request.access | SYNCHRONIZE, &attributes, &io, nullptr, FILE_ATTRIBUTE_NORMAL,
                   request.sharing, request.disposition, request.options | everyOpen, nullptr, 0);
  if (!NT_SUCCESS(result)) return {nullptr, ResultOf(result), result == status::kObjectNameCollision};
  UniqueHandle owned(handle);
  if (result == status::kOplockBreakInProgress) return {nullptr, OpenResult::Busy};  // closed at once
  return {std::move(owned), OpenResult::Opened};
}

// Opens `name` in `folder` itself: the entry that has that name there now.
RelativeOpen OpenIn(HANDLE folder, std::u16string_view name, const RelativeRequest& request) {
  if (folder == nullptr || !IsPlainName(name)) return {};
  return OpenNative(folder, std::u16string(name), request, kEveryOpenBelow);
}

// The folder open at `folder` once more, through a handle of its own with the access asked for: never a second look-up
// by path, which a rename or a link put there meanwhile could lead elsewhere.
RelativeOpen OpenAgain(HANDLE folder, ACCESS_MASK access) {
  if (folder == nullptr) return {};
  return OpenNative(folder, u"", {.access = access, .options = FILE_DIRECTORY_FILE}, kEveryOpenBelow);
}

// What an open entry is, read through its handle alone: the system need not find its name again for it, which a
// rename of the folder meanwhile could make it miss.
struct Facts {
  DWORD attributes = 0;
  DWORD names = 0;
  bool deleted = false;  // deleted, and gone once its last handle is closed
};

std::optional<Facts> FactsOf(HANDLE entry) {
  FILE_BASIC_INFO basic;
  FILE_STANDARD_INFO standard;
  if (!GetFileInformationByHandleEx(entry, FileBasicInfo, &basic, sizeof basic) ||
      !GetFileInformationByHandleEx(entry, FileStandardInfo, &standard, sizeof standard)) {
    return std::nullopt;
  }
  return Facts{basic.FileAttributes, standard.NumberOfLinks, standard.DeletePending != FALSE};
}

// Whether the entry open at `entry` is one of ours: a plain disk file with one name, of a trusted owner.
OpenResult OursByHandle(HANDLE entry) {
  if (GetFileType(entry) != FILE_TYPE_DISK) return OpenResult::Foreign;
  const auto facts = FactsOf(entry);
  if (!facts) return OpenResult::Failed;
  if ((facts->attributes & kNotPlain) != 0 || facts->names != 1) return OpenResult::Foreign;
  const auto owner = OwnerOf(entry);
  if (!owner) return OpenResult::Failed;
  return *owner == Owner::Other ? OpenResult::Foreign : OpenResult::Opened;
}

// Opens an entry and keeps the handle only when the entry is ours.
RelativeOpen OpenOurs(HANDLE folder, std::u16string_view name, const RelativeRequest& request) {
  RelativeOpen open = OpenIn(folder, name, request);
  if (!open.handle) return open;
  open.result = OursByHandle(open.handle.get());
  if (open.result != OpenResult::Opened) open.handle.reset();
  return open;
}

struct LocalFreer {
  void operator()(void* memory) const { LocalFree(memory); }
};
using UniqueDescriptor = std::unique_ptr<void, LocalFreer>;

UniqueDescriptor DescriptorOf(const wchar_t* rights) {
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(rights, SDDL_REVISION_1, &descriptor, nullptr)) {
    return nullptr;
  }
  return UniqueDescriptor(descriptor);
}

// A folder held by its handle: a real folder, not a link or mount point.
bool IsRealFolder(HANDLE folder) {
  const auto facts = FactsOf(folder);
  return facts && (facts->attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 &&
         (facts->attributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0;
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

Folder::Folder(Folder&& other) noexcept : handle_(std::exchange(other.handle_, nullptr)) {}

Folder& Folder::operator=(Folder&& other) noexcept {
  if (this != &other) {
    if (handle_ != nullptr) CloseHandle(handle_);
    handle_ = std::exchange(other.handle_, nullptr);
  }
  return *this;
}

Folder::~Folder() {
  if (handle_ != nullptr) CloseHandle(handle_);
}

// What a Folder's handle may do: list the folder and open entries relative to it, and no more. It may be kept for long,
// and every other open of the folder must share what it does: the product's other processes share reading and
// writing, but need not share deleting. What creating a file below it needs is checked against the folder's rights,
// not this handle's.
constexpr DWORD kFolderUse = FILE_LIST_DIRECTORY | FILE_TRAVERSE | FILE_READ_ATTRIBUTES | SYNCHRONIZE;

std::optional<Folder> Folder::OpenSystem(std::u16string_view path) {
  UNICODE_STRING converted{};
  if (!RtlDosPathNameToNtPathName_U(Wide(std::u16string(path)), &converted, nullptr, nullptr)) return std::nullopt;
  const ScopeExit freeConverted([&converted] { RtlFreeUnicodeString(&converted); });
  std::u16string native(reinterpret_cast<const char16_t*>(converted.Buffer), converted.Length / sizeof(char16_t));
  // Only the system and the administrators can put a link on this path, so it is followed as they made it.
  RelativeOpen open =
      OpenNative(nullptr, std::move(native), {.access = kFolderUse, .options = FILE_DIRECTORY_FILE}, kAtOnce);
  if (!open.handle || !IsRealFolder(open.handle.get())) return std::nullopt;
  Folder folder;
  folder.handle_ = open.handle.release();
  return folder;
}

std::optional<Folder> Folder::OpenGuarded(std::u16string_view name) const {
  const UniqueDescriptor rights = DescriptorOf(kGuardedFolderRights);
  if (!rights) return std::nullopt;
  // This handle sets the rights and is closed once the one that is kept is had.
  RelativeOpen open = OpenIn(handle_, name,
                             {.access = kFolderUse | READ_CONTROL | WRITE_DAC,
                              .disposition = FILE_OPEN_IF,
                              .options = FILE_DIRECTORY_FILE,
                              .rights = rights.get()});
  if (!open.handle || !IsRealFolder(open.handle.get())) return std::nullopt;
  const auto owner = OwnerOf(open.handle.get());
  if (!owner || *owner == Owner::Other) return std::nullopt;
  // Set on this folder alone: passing inherited rights on to the entries below would reach each of them by name, as
  // the system, for as long as another account's entries make it last.
  if (!SetKernelObjectSecurity(open.handle.get(), DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION,
                               rights.get())) {
    return std::nullopt;
  }
  RelativeOpen kept = OpenAgain(open.handle.get(), kFolderUse);
  if (!kept.handle) return std::nullopt;
  Folder folder;
  folder.handle_ = kept.handle.release();
  return folder;
}

// The system filters the names by the mask itself, so that only entries that begin with the prefix are read at all,
// and each of them counts toward `most`, whatever it is. A handle of its own for each listing: the system keeps the
// mask of a handle's first listing for all later ones. A folder that another process deleted lists nothing, so that
// whoever holds it lets it go and opens the folder anew.
std::optional<std::vector<std::u16string>> Folder::List(std::u16string_view prefix, size_t most) const {
  const RelativeOpen listing = OpenAgain(handle_, FILE_LIST_DIRECTORY | FILE_READ_ATTRIBUTES);
  if (!listing.handle) return std::nullopt;
  const auto facts = FactsOf(listing.handle.get());
  if (!facts || facts->deleted) return std::nullopt;
  std::u16string mask = std::u16string(prefix).append(u"*");
  UNICODE_STRING nativeMask = NativeText(mask);
  constexpr size_t kListingBytes = 64 * 1024;
  std::vector<ULONGLONG> listed(kListingBytes / sizeof(ULONGLONG));  // aligned as the entries must be
  std::vector<std::u16string> names;
  size_t returned = 0;
  for (BOOLEAN restart = TRUE; returned < most; restart = FALSE) {
    IO_STATUS_BLOCK io{};
    const NTSTATUS result = NtQueryDirectoryFile(listing.handle.get(), nullptr, nullptr, nullptr, &io, listed.data(),
                                                 kListingBytes, FileDirectoryInformation, FALSE, &nativeMask, restart);
    if (result == status::kNoMoreFiles || result == status::kNoSuchFile) break;
    if (!NT_SUCCESS(result)) return std::nullopt;
    const auto* bytes = reinterpret_cast<const std::byte*>(listed.data());
    for (size_t at = 0; returned < most;) {
      const auto* entry = reinterpret_cast<const FILE_DIRECTORY_INFORMATION*>(bytes + at);
      ++returned;
      const std::wstring_view name(entry->FileName, entry->FileNameLength / sizeof(wchar_t));
      if ((entry->FileAttributes & kNotPlain) == 0) names.emplace_back(name.begin(), name.end());
      if (entry->NextEntryOffset == 0) break;
      at += entry->NextEntryOffset;
    }
  }
  return names;
}

OpenResult Folder::Check(std::u16string_view name) const {
  return OpenOurs(handle_, name, {.access = READ_CONTROL | FILE_READ_ATTRIBUTES}).result;
}

OpenResult Folder::RemoveFile(std::u16string_view name) const {
  const RelativeOpen open = OpenOurs(
      handle_, name, {.access = DELETE | READ_CONTROL | FILE_READ_ATTRIBUTES, .options = FILE_NON_DIRECTORY_FILE});
  if (!open.handle) return open.result;
  FILE_DISPOSITION_INFO disposition{TRUE};
  if (SetFileInformationByHandle(open.handle.get(), FileDispositionInfo, &disposition, sizeof disposition)) {
    return OpenResult::Opened;
  }
  return GetLastError() == ERROR_ACCESS_DENIED ? OpenResult::Refused : OpenResult::Failed;
}

bool Folder::RemoveSelf() {
  const UniqueHandle folder(std::exchange(handle_, nullptr));
  const RelativeOpen doomed = OpenAgain(folder.get(), DELETE);
  FILE_DISPOSITION_INFO disposition{TRUE};
  return doomed.handle &&
         SetFileInformationByHandle(doomed.handle.get(), FileDispositionInfo, &disposition, sizeof disposition);
}

bool AppendFile::Open(std::u16string_view path) {
  Close();
  UniqueHandle file = OpenShared(path, kAppendOnly, OPEN_ALWAYS, kNoLinks);
  if (!file || !IsPlainFile(file.get())) return false;
  handle_ = file.release();
  return true;
}

OpenResult AppendFile::Open(const Folder& folder, std::u16string_view name, Disposition disposition) {
  Close();
  const bool create = disposition == Disposition::CreateNew;
  const UniqueDescriptor rights = create ? DescriptorOf(kOwnFileRights) : nullptr;
  if (create && !rights) return OpenResult::Failed;
  RelativeOpen open = OpenOurs(folder.handle_, name,
                               {.access = kAppendOnly | READ_CONTROL,
                                .disposition = create ? ULONG{FILE_CREATE} : ULONG{FILE_OPEN},
                                .options = FILE_NON_DIRECTORY_FILE,
                                .sharing = FILE_SHARE_READ | FILE_SHARE_WRITE,
                                .rights = rights.get()});
  if (open.taken) return folder.Check(name) == OpenResult::Foreign ? OpenResult::Foreign : OpenResult::Busy;
  if (!open.handle) return open.result;
  // Refused as the system refuses it to most accounts, whichever we run as.
  const auto facts = FactsOf(open.handle.get());
  if (!facts) return OpenResult::Failed;
  if ((facts->attributes & FILE_ATTRIBUTE_READONLY) != 0) return OpenResult::Refused;
  handle_ = open.handle.release();
  return OpenResult::Opened;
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
