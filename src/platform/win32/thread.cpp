#include "platform/thread.h"

#include <process.h>

#include <array>

#include "platform/win32/win32.h"

namespace ulvermon::platform {
namespace {

// Shows the name to debuggers and crash dumps, on the systems that can.
void NameThread(HANDLE thread, std::string_view name) {
  using Describe = HRESULT WINAPI(HANDLE, const wchar_t*);
  void* const address =
      reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "SetThreadDescription"));
  if (!address) return;
  std::array<wchar_t, 64> wide{};
  name = name.substr(0, wide.size() - 1);
  std::copy(name.begin(), name.end(), wide.begin());
  reinterpret_cast<Describe*>(address)(thread, wide.data());
}

}  // namespace

struct Thread::Native {
  UniqueHandle handle;
};

uint32_t CurrentThreadId() { return GetCurrentThreadId(); }

Thread::Thread() : native_(std::make_unique<Native>()) {}
Thread::~Thread() { Stop(); }

bool Thread::Launch(const char* name) {
  const auto entry = [](void* self) -> unsigned {
    static_cast<Thread*>(self)->Run();
    return 0;
  };
  native_->handle.reset(reinterpret_cast<HANDLE>(_beginthreadex(nullptr, 0, entry, this, 0, nullptr)));
  if (!native_->handle) return false;
  NameThread(native_->handle.get(), name);
  return true;
}

bool Thread::Join(uint32_t ms) {
  if (native_->handle && WaitForSingleObject(native_->handle.get(), ms) != WAIT_OBJECT_0) return false;
  native_->handle.reset();
  return true;
}

void Thread::Terminate(uint32_t exitCode) {
  TerminateThread(native_->handle.get(), exitCode);
  Join();
}

}  // namespace ulvermon::platform
