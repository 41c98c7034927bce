#pragma once

#include <string>
#include <string_view>

namespace ulvermon::platform {

// To and from the system's ANSI code page. A character that it lacks becomes "?".
std::string ToAnsi(std::u16string_view text);
std::u16string FromAnsi(std::string_view text);

}  // namespace ulvermon::platform
