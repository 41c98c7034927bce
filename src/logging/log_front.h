#pragma once

#include <atomic>
#include <string>
#include <string_view>

#include "base/format.h"
#include "logging/debug_output_log.h"
#include "logging/log_file.h"
#include "logging/quen_log_library.h"
#include "platform/condition.h"
#include "platform/lock.h"

namespace ulvermon {

// Takes every line that WriteLog is given and hands it to one back end: the outside log library if it loads, else the
// dated log files, else the debugger output. The choice holds until Terminate, however that back end fares.
//
// Any thread may call. lock_ guards the back ends and the name, and comes before the log files' mutex. A line waits
// for its turn in a queue of its own when the log files are chosen, and Log returns once the line has been handed to
// the back end.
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

  bool WriteAlone(const char16_t* message);
  void WriteWaitingLines();
  void WriteGroup(const LogLine& first);
  void WriteToOtherBackEnd(const char16_t* message);  // under lock_, with any back end but the log files chosen

  platform::Lock lock_;
  std::atomic<State> state_ = State::NotInitialized;  // changes only under lock_
  std::u16string logName_;
  CQuenLogLibrary outsideLibrary_;
  CLogFile logFile_;
  CDebugOutputLog debugOutput_;

  // Lines queue here rather than at lock_, so that the thread whose turn comes at an idle log can write every line that
  // has queued meanwhile under one hold of the log files' mutex, which between processes costs a call to the system
  // for each hold. The queue is the front's, not the file logger's, because the turn is: lock_ is where Terminate and
  // the others meet a line in flight, and every back end must see the lines in the order of their turns.
  //
  // The threads of one group wait on a condition that the next group does not share, so that each wakes only once
  // its line is written.
  platform::Condition& GroupWritten(uint64_t group) { return groupWritten_[group % 2]; }

  // queueLock_ guards what follows, and is never held while lock_ is taken.
  platform::Lock queueLock_;
  platform::Condition groupWritten_[2];
  LogLine* waiting_ = nullptr;  // taken by no writer yet, first to last
  LogLine** waitingEnd_ = &waiting_;
  uint64_t turnsTaken_ = 0;
  uint64_t turnsWritten_ = 0;  // lines go in the order of their turns, so a line is written when its turn is below this
  uint64_t groupsTaken_ = 0;
  bool writing_ = false;
  uint32_t writerThread_ = 0;  // while writing_
};

// The process's one front, built on first use and destroyed when the module is unloaded.
CLogFront& GetLogFront();

}  // namespace ulvermon
