#pragma once

#include <cstdint>

#include "base/format.h"

// All that a room needs in order to log.
namespace ulvermon {

// A level only tells the reader what kind of line it is; every line is written.
constexpr uint32_t kLogFailure = 0;
constexpr uint32_t kLogTrace = 5;
constexpr uint32_t kLogDetail = 6;

// Held by every function that logs, for its whole run. When the last one ends, the outside log library may end its
// run too. Leaves the thread's last error alone.
class [[nodiscard]] CLogFrontUser {
 public:
  CLogFrontUser() noexcept;
  ~CLogFrontUser();
  CLogFrontUser(const CLogFrontUser&) = delete;
  CLogFrontUser& operator=(const CLogFrontUser&) = delete;
};

void WriteLogList(uint32_t level, const char16_t* format, FormatArgs args) noexcept;

// Writes one line, and leaves the thread's last error alone. Pass text from outside as Verbatim.
template <class... Args>
void WriteLog(uint32_t level, const char16_t* format, const Args&... args) noexcept {
  WriteLogList(level, format, MakeFormatArgs(args...));
}

}  // namespace ulvermon
