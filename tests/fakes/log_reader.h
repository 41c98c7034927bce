#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

// Reads back what WriteLog has put into the log files, as UTF-8. A simulated world starts with none.
//
//   EXPECT_THAT(fakes::LoggedMessages(), Contains("-> QxLmClosePort"));
namespace ulvermon::fakes {

std::u16string LogFolder();

// Whole lines without their line ends, from every file in the order of the names.
std::vector<std::string> LoggedLines();

// The same without time, log name and thread id.
std::vector<std::string> LoggedMessages();

// How many messages contain `part`.
size_t CountLogged(std::string_view part);
inline bool WasLogged(std::string_view part) { return CountLogged(part) != 0; }

}  // namespace ulvermon::fakes
