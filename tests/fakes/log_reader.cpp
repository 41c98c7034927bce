#include "fakes/log_reader.h"

#include <algorithm>

#include "base/bytes.h"
#include "platform/files.h"
#include "platform/known_folders.h"

namespace ulvermon::fakes {
namespace {

void AppendLines(std::string_view text, std::vector<std::string>& lines) {
  constexpr std::string_view kLineEnd = "\r\n";
  while (!text.empty()) {
    const size_t end = text.find(kLineEnd);
    lines.emplace_back(text.substr(0, end));
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + kLineEnd.size());
  }
}

}  // namespace

std::u16string LogFolder() { return platform::CommonAppDataFolder().value() + u"\\VORAN\\quennet"; }

std::vector<std::string> LoggedLines() {
  auto names = platform::ListFolder(LogFolder(), u"").value_or(std::vector<std::u16string>{});
  std::ranges::sort(names);
  std::vector<std::string> lines;
  for (const std::u16string& name : names) {
    if (const auto bytes = platform::ReadWholeFile(LogFolder() + u"\\" + name)) AppendLines(AsChars(*bytes), lines);
  }
  return lines;
}

std::vector<std::string> LoggedMessages() {
  constexpr std::string_view kHeadEnd = "] ";
  std::vector<std::string> lines = LoggedLines();
  for (std::string& line : lines) {
    if (const size_t head = line.find(kHeadEnd); head != std::string::npos) line.erase(0, head + kHeadEnd.size());
  }
  return lines;
}

size_t CountLogged(std::string_view part) {
  return std::ranges::count_if(LoggedMessages(),
                               [part](const std::string& message) { return message.find(part) != std::string::npos; });
}

}  // namespace ulvermon::fakes
