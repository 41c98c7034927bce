#include "logging/debug_output_log.h"

#include "platform/system.h"

namespace ulvermon {

LogResult CDebugOutputLog::Write(MaskedTexts /*masked*/, const char16_t* format, FormatArgs args) {
  if (!format) return LogResult::BadArgument;
  char16_t message[kLogMessageCapacity];
  FormatInto(message, format, args);
  platform::WriteDebugOutput(message);
  return LogResult::Ok;
}

}  // namespace ulvermon
