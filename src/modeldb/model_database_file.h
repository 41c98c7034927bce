#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace ulvermon {

// Finds a model data file in the folder of the monitor's own module and decodes it. Not thread-safe.
class CModelDatabaseFile {
 public:
  CModelDatabaseFile() { SetName({}); }

  // The module's base name with ".dat": Ulvermon.dll reads Ulvermon.dat. Empty when the module's path is unknown.
  static std::u16string NameForModule();

  // An empty name stands for the default name.
  void SetName(std::u16string_view name);
  const std::u16string& Path() const { return path_; }

  // The file's text, one character for each byte; nothing when it cannot be read.
  std::optional<std::u16string> ReadText() const;

 private:
  std::u16string path_;
};

}  // namespace ulvermon
