#pragma once

#include <cstdint>
#include <optional>

#include "base/format.h"
#include "platform/library.h"

namespace ulvermon {

// The maker's log library, Quennet.dll, where it is installed. The library takes lines in runs: the first line begins
// one, and EndRun ends it. It is called as the spooler, whichever client the calling thread serves, so that what it
// does with its files is the spooler's own. Not thread-safe; the log front lets in one thread at a time.
class CQuenLogLibrary {
 public:
  // False when the library is missing or lacks an entry point. It is looked for in its own folder only.
  bool Load();
  // Frees the library without ending its run.
  void Unload() { loaded_.reset(); }

  // A line is dropped when no run can be begun; the next line tries again.
  void Log(uint32_t category, const char16_t* message);
  void Log(uint32_t category, const char16_t* format, FormatArgs args);

  void EndRun();

 private:
  using RunFunction = int32_t();
  using LogFunction = void(const char16_t* tag, const char16_t* message);

  struct Loaded {
    platform::Library library;
    RunFunction* initialize;
    RunFunction* terminate;
    LogFunction* log;
    bool initialized = false;
  };

  std::optional<Loaded> loaded_;
};

}  // namespace ulvermon
