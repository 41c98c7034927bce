#pragma once

#include <atomic>
#include <string>
#include <string_view>
#include <vector>

#include "base/format.h"
#include "logging/debug_output_log.h"
#include "logging/global_mutex_lock.h"
#include "logging/log_file.h"
#include "logging/quen_log_library.h"
#include "platform/condition.h"
#include "platform/lock.h"

namespace ulvermon {

// Takes every line that WriteLog is given and hands it to one back end: the outside log library if it loads, else the
// dated log files, else the debugger output. The choice holds until Terminate, however that back end fares.
//
// Any thread may call. One thread at a time has the back ends, for one line, a group of lines or one of the other
// operations; who has them is kept under queueLock_, which is never held while a back end runs. A back end may hang (an
// open that another account holds up, or the outside library), so no wait for it or for a line's turn is unbounded:
// past kLongestTurnWaitMs the line is dropped whole, and until the back ends are had again the lines only try, so that
// a back end stuck for good costs one wait in all. A line waits for its turn in a queue when the log files are chosen,
// and Log returns once the line has been handed to the back end, or dropped.
//
// Control characters of a message's arguments are written as escapes, "\r", "\n", "\t" or "\x1B", so that an outside
// text (a document name) cannot break a line or forge one, whichever back end takes it. The format's own, such as the
// tab between the fields of a line that readers split, stand as they are.
class CLogFront {
 public:
  // A line normally waits for a group of lines ahead of it, which may itself wait for the log files' mutex: the bound
  // leaves room for that wait four times over.
  static constexpr uint32_t kLongestTurnWaitMs = 4 * CGlobalMutexLock::kLongestWaitMs;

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
  // Lets go of the back end; the next WriteLog chooses again. It runs at unload, inside the loader's lock, so it only
  // tries: while another thread is inside a back end it leaves everything as it is, and answers false.
  bool Terminate();
  void DeleteAllLogs();

 private:
  enum class State { NotInitialized, OutsideLibrary, LogFiles, DebuggerOutput };

  // Runs `action` with the back ends, once this thread has them; false when they could not be had within `ms`.
  template <class Action>
  bool WithBackEnds(uint32_t ms, const Action& action);
  bool TakeBackEnds(uint32_t ms);  // under queueLock_

  bool WriteAlone(const char16_t* message);
  void WriteWaitingLines();
  const LogLine& CopyGroup(const LogLine& first);
  void WriteGroup(const LogLine& first);
  void WriteToOtherBackEnd(const char16_t* message);  // with the back ends, any of them but the log files chosen
  void Unqueue(const LogLine& line);

  std::atomic<State> state_ = State::NotInitialized;  // changes only with the back ends
  // The back ends, and what follows, belong to the thread that has them.
  std::u16string logName_;
  CQuenLogLibrary outsideLibrary_;
  CLogFile logFile_;
  CDebugOutputLog debugOutput_;

  // Lines queue here, so that the thread whose turn comes at an idle log can write every line that has queued
  // meanwhile under one hold of the log files' mutex, which between processes costs a call to the system for each
  // hold. The queue is the front's, not the file logger's, because the turn is: every back end must see the lines in
  // the order of their turns.
  //
  // The threads of one group wait on a condition that the next group does not share, so that each wakes only once
  // its line is written.
  platform::Condition& GroupWritten(uint64_t group) { return groupWritten_[group % 2]; }

  // queueLock_ guards what follows, and is held only for a moment.
  platform::Lock queueLock_;
  uint32_t backEndsUser_ = 0;  // the thread that has the back ends, or 0
  bool heldUp_ = false;        // a wait for them or for a turn ran out; set until they are had again
  platform::Condition backEndsFree_;
  platform::Condition groupWritten_[2];
  LogLine* waiting_ = nullptr;  // taken by no writer yet, first to last
  LogLine** waitingEnd_ = &waiting_;
  uint64_t turnsTaken_ = 0;
  uint64_t turnsWritten_ = 0;  // lines go in the order of their turns, so a line is written when its turn is below this
  uint64_t groupsTaken_ = 0;
  bool writing_ = false;
  uint32_t writerThread_ = 0;  // while writing_

  // The group that the writer is writing, copied from the lines' own threads, which may stop waiting for it. Only the
  // writer uses it, and its room is kept from group to group.
  std::vector<LogLine> group_;
  std::vector<std::u16string> groupMessages_;
};

// The process's one front, built on first use and destroyed when the module is unloaded.
CLogFront& GetLogFront();

}  // namespace ulvermon
