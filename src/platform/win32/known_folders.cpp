#include "platform/known_folders.h"

#include "platform/win32/win32.h"

#include <shlobj.h>

namespace ulvermon::platform {
namespace {

std::optional<std::u16string> ShellFolder(int id) {
  char16_t path[MAX_PATH] = {};
  if (SHGetFolderPathW(nullptr, id, nullptr, SHGFP_TYPE_CURRENT, Wide(path)) != S_OK) return std::nullopt;
  return path;
}

}  // namespace

std::optional<std::u16string> CommonAppDataFolder() { return ShellFolder(CSIDL_COMMON_APPDATA); }

std::optional<std::u16string> ProgramFilesFolder() { return ShellFolder(CSIDL_PROGRAM_FILES); }

}  // namespace ulvermon::platform
