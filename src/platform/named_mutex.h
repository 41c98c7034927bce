#pragma once

#include <string_view>

namespace ulvermon::platform {

// A recursive mutex shared by every process that gives the same name. Every account may wait for it and release it,
// and nothing more. One that could not be created is never acquired and never blocks.
class NamedMutex {
 public:
  explicit NamedMutex(std::u16string_view name);
  NamedMutex(const NamedMutex&) = delete;
  NamedMutex& operator=(const NamedMutex&) = delete;
  ~NamedMutex();

  // Waits without a time-out. False after a failure, and also when the last owner ended without releasing: the caller
  // then owns the mutex nevertheless, so Release is due whatever the result.
  bool Acquire();
  // False when the calling thread is not the owner.
  bool Release();

 private:
  void* handle_ = nullptr;
};

}  // namespace ulvermon::platform
