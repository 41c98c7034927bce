// The small pieces of the platform: clock, last error, libraries, code page and system.

#include "platform/system.h"

#include <array>
#include <atomic>

#include "base/text.h"
#include "platform/clock.h"
#include "platform/code_page.h"
#include "platform/last_error.h"
#include "platform/library.h"
#include "platform/win32/win32.h"

namespace ulvermon::platform {
namespace {

std::atomic<HMODULE> ownModule = nullptr;

}  // namespace

uint32_t Ticks() { return GetTickCount(); }
uint32_t FineTicks() {
  LARGE_INTEGER now, perSecond;
  QueryPerformanceCounter(&now);
  QueryPerformanceFrequency(&perSecond);
  const int64_t rate = perSecond.QuadPart;
  return static_cast<uint32_t>(now.QuadPart / rate * 1000 + now.QuadPart % rate * 1000 / rate);
}
void Delay(uint32_t ms) { Sleep(ms); }

std::optional<LocalTime> LocalTimeNow() {
  SYSTEMTIME now;
  GetLocalTime(&now);
  return LocalTime{now.wYear, now.wMonth, now.wDay, now.wHour, now.wMinute, now.wSecond, now.wMilliseconds};
}

uint32_t LastError() { return GetLastError(); }
void SetLastErrorCode(uint32_t code) { SetLastError(code); }

std::optional<Library> Library::Load(const std::u16string& path) {
  // Without these flags, what the library needs in turn would be looked for along the search path as well.
  HMODULE module = LoadLibraryExW(Wide(path), nullptr, LOAD_LIBRARY_SEARCH_DLL_LOAD_DIR | LOAD_LIBRARY_SEARCH_SYSTEM32);
  if (!module) return std::nullopt;
  return Library(module);
}

void* Library::FindAddress(const char* name) const {
  return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(module_.get()), name));
}

void Library::Free::operator()(void* module) const { FreeLibrary(static_cast<HMODULE>(module)); }

std::string ToAnsi(std::u16string_view text) {
  const auto convert = [&](char* out, size_t room) {
    return static_cast<size_t>(WideCharToMultiByte(CP_ACP, 0, Wide(text.data()), static_cast<int>(text.size()), out,
                                                   static_cast<int>(room), nullptr, nullptr));
  };
  std::string bytes(convert(nullptr, 0), '\0');
  convert(bytes.data(), bytes.size());
  return bytes;
}

std::u16string FromAnsi(std::string_view text) {
  std::u16string wide(text.size(), u'\0');  // no code page makes more characters than it has bytes
  const int size = static_cast<int>(text.size());
  wide.resize(static_cast<size_t>(MultiByteToWideChar(CP_ACP, 0, text.data(), size, Wide(wide.data()), size)));
  return wide;
}

void SetOwnModule(void* module) { ownModule = static_cast<HMODULE>(module); }

std::optional<std::u16string> OwnModulePath() {
  std::array<char16_t, kNameCapacity> path;
  const DWORD length = GetModuleFileNameW(ownModule, Wide(path.data()), path.size());
  if (length == 0 || length >= path.size()) return std::nullopt;
  return std::u16string(path.data(), length);
}

SystemVersion ReadSystemVersion() {
  OSVERSIONINFOW info{.dwOSVersionInfoSize = sizeof info};
  GetVersionExW(&info);
  return {info.dwMajorVersion, info.dwMinorVersion};
}

std::optional<std::u16string> ExpandEnvironment(const std::u16string& text) {
  std::array<char16_t, kNameCapacity> expanded;
  const DWORD size = ExpandEnvironmentStringsW(Wide(text), Wide(expanded.data()), expanded.size());
  if (size == 0 || size > expanded.size()) return std::nullopt;
  return expanded.data();
}

void WriteDebugOutput(const char16_t* text) { OutputDebugStringW(Wide(text)); }

}  // namespace ulvermon::platform
