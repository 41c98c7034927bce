#pragma once

#include "logging/log_output.h"

namespace ulvermon {

// The last resort: lines go to the system's debugger output as they are, with nothing masked.
class CDebugOutputLog final : public ILogOutput {
 public:
  bool Open(std::u16string_view /*logName*/) override { return true; }
  bool Close() override { return true; }
  LogResult Write(MaskedTexts masked, const char16_t* format, FormatArgs args) override;
};

}  // namespace ulvermon
