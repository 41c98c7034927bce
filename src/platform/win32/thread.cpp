#include "platform/thread.h"

#include <process.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <new>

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

// A hold on the module that contains this code, or null.
HMODULE HoldThisModule() {
  HMODULE module = nullptr;
  GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS, reinterpret_cast<const wchar_t*>(&HoldThisModule),
                     &module);
  return module;
}

enum Stage : int { kRunning, kEnded, kReleased };

}  // namespace

struct Thread::Native {
  // Whether the owner released the thread before it ended. If so, the thread lets go of the module's hold that the
  // owner took for it; if it had ended already, the owner does.
  struct Parting {
    std::atomic<int> stage = kRunning;
    HMODULE module = nullptr;  // written before the stage becomes kReleased
  };

  // Handed to the thread, which frees it.
  struct Launched {
    std::shared_ptr<Shared> shared;
    std::shared_ptr<Parting> parting;
  };

  UniqueHandle handle;
  std::shared_ptr<Parting> parting;
};

uint32_t CurrentThreadId() { return GetCurrentThreadId(); }

Thread::Thread() : shared_(std::make_shared<Shared>()), native_(std::make_unique<Native>()) {}
Thread::~Thread() { Stop(); }

uint32_t Thread::Launch(const char* name) {
  const auto entry = [](void* argument) -> unsigned {
    HMODULE module = nullptr;
    {
      const std::unique_ptr<Native::Launched> launched(static_cast<Native::Launched*>(argument));
      launched->shared->Run();
      launched->shared.reset();
      if (launched->parting->stage.exchange(kEnded) == kReleased) module = launched->parting->module;
    }
    // The hold must outlast every instruction of ours that this thread runs.
    if (module) FreeLibraryAndExitThread(module, 0);
    return 0;
  };

  std::unique_ptr<Native::Launched> launched;
  try {
    launched.reset(new Native::Launched{shared_, std::make_shared<Native::Parting>()});
  } catch (const std::bad_alloc&) {
    return ENOMEM;
  }
  native_->parting = launched->parting;
  errno = 0;
  native_->handle.reset(reinterpret_cast<HANDLE>(_beginthreadex(nullptr, 0, entry, launched.get(), 0, nullptr)));
  if (!native_->handle) {
    const int error = errno;
    native_->parting.reset();
    return error > 0 ? static_cast<uint32_t>(error) : EAGAIN;
  }
  (void)launched.release();  // the thread's now
  NameThread(native_->handle.get(), name);
  return 0;
}

bool Thread::Join(uint32_t ms) {
  if (native_->handle && WaitForSingleObject(native_->handle.get(), ms) != WAIT_OBJECT_0) return false;
  native_->handle.reset();
  native_->parting.reset();
  return true;
}

void Thread::Detach() {
  const std::shared_ptr<Native::Parting> parting = std::move(native_->parting);
  parting->module = HoldThisModule();
  if (parting->stage.exchange(kReleased) == kEnded && parting->module) FreeLibrary(parting->module);
  native_->handle.reset();
}

}  // namespace ulvermon::platform
