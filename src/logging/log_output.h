#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "base/format.h"

namespace ulvermon {

// Room for one message and its terminator; a longer message is cut.
constexpr size_t kLogMessageCapacity = 2048;

// Why a line was lost.
enum class LogResult : int32_t {
  Ok = 0,
  BadArgument = -2,  // also a folder that vanished before the rotation
  NotOpened = -3,
  NoFile = -4,  // the folder or a file cannot be named, made, opened or closed, or the day has no index left
  AppendFailed = -5,
  SystemFailed = -6,  // the clock or the folder's listing
  OutOfMemory = -8,
  FileFailed = -9,  // the size cannot be read, or old files cannot be deleted
  LineTooLong = -10,
};

// A finished message on its way to a back end, with the thread that logged it. Lines that wait for the log together
// are linked in the order that they took their turn; each lives on the stack of its thread.
struct LogLine {
  const char16_t* message;
  uint32_t threadId;
  LogLine* next = nullptr;
};

// Hands each line of a group to `action` in turn. An exception loses the line that it came from, and only that line:
// the others of the group were logged by other threads, which have no part in it.
template <class Action>
void ForEachLine(const LogLine& first, const Action& action) noexcept {
  for (const LogLine* line = &first; line != nullptr; line = line->next) {
    try {
      action(*line);
    } catch (...) {
      // There is nowhere to say so.
    }
  }
}

// Texts to blank out of a line.
using MaskedTexts = std::span<const std::u16string_view>;

// A place that log lines go to.
class ILogOutput {
 public:
  virtual ~ILogOutput() = default;

  virtual bool Open(std::u16string_view logName) = 0;
  virtual bool Close() = 0;
  virtual LogResult Write(MaskedTexts masked, const char16_t* format, FormatArgs args) = 0;
};

}  // namespace ulvermon
