#include "platform/named_mutex.h"

#include "base/deadline.h"
#include "base/scope_exit.h"
#include "platform/win32/win32.h"

#include <sddl.h>

namespace ulvermon::platform {
namespace {

constexpr DWORD kWaitAndRelease = SYNCHRONIZE | MUTEX_MODIFY_STATE;
constexpr wchar_t kEveryoneMayWaitAndRelease[] = L"D:(A;;0x00100001;;;WD)";
static_assert(kWaitAndRelease == 0x00100001);
static_assert(kInfinite == INFINITE);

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

NamedMutex::Wait NamedMutex::Acquire(uint32_t ms) {
  if (!handle_) return Wait::Failed;
  switch (WaitForSingleObject(handle_, ms)) {
    case WAIT_OBJECT_0:
      return Wait::Acquired;
    case WAIT_ABANDONED:
      return Wait::Abandoned;
    case WAIT_TIMEOUT:
      return Wait::TimedOut;
    default:
      return Wait::Failed;
  }
}

bool NamedMutex::Release() { return handle_ && ReleaseMutex(handle_); }

}  // namespace ulvermon::platform
