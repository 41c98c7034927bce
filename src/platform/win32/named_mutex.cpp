#include "platform/named_mutex.h"

#include "base/scope_exit.h"
#include "platform/win32/win32.h"

#include <sddl.h>

namespace ulvermon::platform {
namespace {

constexpr DWORD kWaitAndRelease = SYNCHRONIZE | MUTEX_MODIFY_STATE;
constexpr wchar_t kEveryoneMayWaitAndRelease[] = L"D:(A;;0x00100001;;;WD)";
static_assert(kWaitAndRelease == 0x00100001);

}  // namespace

NamedMutex::NamedMutex(std::u16string_view name) {
  SECURITY_ATTRIBUTES security{sizeof security, nullptr, FALSE};
  if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(kEveryoneMayWaitAndRelease, SDDL_REVISION_1,
                                                            &security.lpSecurityDescriptor, nullptr)) {
    return;
  }
  const ScopeExit freeDescriptor([&security] { LocalFree(security.lpSecurityDescriptor); });
  // Asking for no more than the descriptor grants lets this one call open another account's mutex too.
  handle_ = CreateMutexExW(&security, Wide(std::u16string(name)), 0, kWaitAndRelease);
}

NamedMutex::~NamedMutex() {
  if (handle_) CloseHandle(handle_);
}

bool NamedMutex::Acquire() { return handle_ && WaitForSingleObject(handle_, INFINITE) == WAIT_OBJECT_0; }

bool NamedMutex::Release() { return handle_ && ReleaseMutex(handle_); }

}  // namespace ulvermon::platform
