#pragma once

#include <string_view>

namespace ulvermon {

// A path up to and including its last backslash; empty when it has none.
constexpr std::u16string_view FolderOf(std::u16string_view path) { return path.substr(0, path.rfind(u'\\') + 1); }

// A file's name without folder and extension.
constexpr std::u16string_view BaseNameOf(std::u16string_view path) {
  path.remove_prefix(FolderOf(path).size());
  return path.substr(0, path.rfind(u'.'));
}

}  // namespace ulvermon
