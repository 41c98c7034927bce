#pragma once

#include <new>
#include <type_traits>
#include <utility>

namespace ulvermon {

// What stopped a guarded call.
enum class Thrown { OutOfMemory, Other };

// Runs `work` so that no exception leaves it: our entry points run their work this way, since their callers could not
// survive one. `whenThrown` gives the answer in its place: a value, or a function of what was thrown.
template <class Work, class WhenThrown>
auto Guarded(Work&& work, WhenThrown&& whenThrown) noexcept -> decltype(work()) {
  using Answer = decltype(work());
  const auto instead = [&](Thrown thrown) -> Answer {
    if constexpr (std::is_invocable_v<WhenThrown&, Thrown>) {
      return whenThrown(thrown);
    } else {
      return whenThrown;
    }
  };
  try {
    return work();
  } catch (const std::bad_alloc&) {
    return instead(Thrown::OutOfMemory);
  } catch (...) {
    return instead(Thrown::Other);
  }
}

// A guarded call that then hands its answer, whichever way it came, to `exit` for the exit line, and returns it.
template <class Work, class WhenThrown, class Exit>
auto Traced(Work&& work, WhenThrown&& whenThrown, Exit&& exit) noexcept -> decltype(work()) {
  auto answer = Guarded(std::forward<Work>(work), std::forward<WhenThrown>(whenThrown));
  exit(std::as_const(answer));
  return answer;
}

}  // namespace ulvermon
