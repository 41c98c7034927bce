#pragma once

#include <cstdint>
#include <string_view>

namespace ulvermon::platform {

// A recursive mutex shared by every process that gives the same name. Every account may wait for it and release it,
// and nothing more; so any of them may also take it and keep it, and a wait for it needs a bound. One that could not
// be created is never acquired and never blocks.
class NamedMutex {
 public:
  enum class Wait {
    Acquired,
    Abandoned,  // the last owner ended without releasing it: the caller owns it now all the same
    TimedOut,
    Failed,
  };

  explicit NamedMutex(std::u16string_view name);
  NamedMutex(const NamedMutex&) = delete;
  NamedMutex& operator=(const NamedMutex&) = delete;
  ~NamedMutex();

  // Waits at most `ms`; 0 only tries. Release is due after Acquired and Abandoned.
  Wait Acquire(uint32_t ms);
  // False when the calling thread is not the owner.
  bool Release();

 private:
  void* handle_ = nullptr;
};

}  // namespace ulvermon::platform
