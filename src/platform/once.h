#pragma once

#include <cstdlib>
#include <memory>
#include <type_traits>

namespace ulvermon::platform {

// Runs an action once in the life of the module, even when several threads ask together: the others wait until it
// has returned. An action that throws counts as not run; the exception goes to its caller, and the next caller tries
// again. A Once is built at compile time and needs no destruction, so it guards storage at any scope without itself
// needing a guard.
//
// It stands in for the guard of a function-local static, which the DLL must not use: the toolchain's thread runtime
// gives every thread that passes such a guard a record that outlives the DLL.
class Once {
 public:
  constexpr Once() noexcept = default;
  Once(const Once&) = delete;
  Once& operator=(const Once&) = delete;

  template <class Action>
  void Run(Action&& action) {
    RunNative([](void* context) { (*static_cast<std::remove_reference_t<Action>*>(context))(); }, &action);
  }

 private:
  void RunNative(void (*action)(void*), void* context);

  void* state_ = nullptr;  // the platform's record: null until an action has started
};

static_assert(std::is_trivially_destructible_v<Once>);

enum class AtExit { Destroy, Abandon };

// The module's one T, built by the first call, once even when several threads make it together. Unless abandoned, it
// is destroyed at exit (for the DLL, at unload) in reverse order of construction, interleaved with the other
// registrations of that time, just as a function-local static would be.
template <class T, AtExit atExit = AtExit::Destroy>
T& BuiltOnce() {
  // Constant-initialised and trivially destructible, so the compiler gives them no guard.
  static constinit Once once;
  alignas(T) static constinit unsigned char storage[sizeof(T)]{};
  static constinit T* object = nullptr;
  once.Run([] {
    T* built = std::construct_at(reinterpret_cast<T*>(storage));
    if constexpr (atExit == AtExit::Destroy) {
      // Were there no room to register, the object would outlive the module, which is the lesser harm.
      static_cast<void>(std::atexit([] { std::destroy_at(object); }));
    }
    object = built;
  });
  return *object;
}

}  // namespace ulvermon::platform
