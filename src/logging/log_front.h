#pragma once

#include <atomic>
#include <string>
#include <string_view>

#include "base/format.h"
#include "logging/debug_output_log.h"
#include "logging/log_file.h"
#include "logging/quen_log_library.h"
#include "platform/lock.h"

namespace ulvermon {

// Takes every line that WriteLog is given and hands it to one back end: the outside log library if it loads, else the
// dated log files, else the debugger output. The choice holds until Terminate, however that back end fares.
//
// Any thread may call. lock_ guards the back ends and the name, and comes before the log files' mutex.
class CLogFront {
 public:
  CLogFront() = default;
  ~CLogFront() { Terminate(); }

  // "KRX5_QX-5A" for a module UQX5A.dll, and "KRX5" for one without "QX" in its name.
  static std::u16string MakeLogName(std::u16string_view modulePath);

  // Chooses the back end, unless one is chosen. A name too long for a file leaves only the debugger output.
  void Initialize(std::u16string_view logName, bool preferOutside);
  bool IsInitialized() const { return state_ != State::NotInitialized; }

  // The back end formats the finished message once more, without arguments: "%%" in an argument comes out as "%".
  void Log(const char16_t* format, FormatArgs args = {});

  // The last user has gone: the outside library may end its run.
  void Release();
  // Lets go of the back end. The next WriteLog chooses again.
  void Terminate();
  void DeleteAllLogs();

 private:
  enum class State { NotInitialized, OutsideLibrary, LogFiles, DebuggerOutput };

  platform::Lock lock_;
  std::atomic<State> state_ = State::NotInitialized;  // changes only under lock_
  std::u16string logName_;
  CQuenLogLibrary outsideLibrary_;
  CLogFile logFile_;
  CDebugOutputLog debugOutput_;
};

// The process's one front, built on first use and destroyed when the module is unloaded.
CLogFront& GetLogFront();

}  // namespace ulvermon
