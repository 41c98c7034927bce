#include "logging/log_front.h"

#include <utility>

#include "base/path.h"
#include "base/scope_exit.h"
#include "platform/thread.h"

namespace ulvermon {
namespace {

constexpr std::u16string_view kDefaultLogName = u"KRX5";
constexpr uint32_t kMonitorCategory = 7;
constexpr int kGroupsPerTurn = 4;  // that one writer writes before it hands over; its own line is in the first

}  // namespace

std::u16string CLogFront::MakeLogName(std::u16string_view modulePath) {
  constexpr std::u16string_view kSeries = u"QX";
  const std::u16string_view module = BaseNameOf(modulePath);
  const size_t series = module.find(kSeries);
  if (series == std::u16string_view::npos) return std::u16string(kDefaultLogName);
  return Format(u"%s_%s-%s", kDefaultLogName, kSeries, module.substr(series + kSeries.size()));
}

void CLogFront::Initialize(std::u16string_view logName, bool preferOutside) {
  const platform::Locked locked(lock_);
  if (IsInitialized()) return;
  logName_ = logName.empty() ? kDefaultLogName : logName;
  if (preferOutside && outsideLibrary_.Load()) {
    state_ = State::OutsideLibrary;
  } else {
    state_ = logFile_.Open(logName_) ? State::LogFiles : State::DebuggerOutput;
  }
}

void CLogFront::Log(const char16_t* format, FormatArgs args) {
  if (!format) return;
  char16_t message[kLogMessageCapacity];
  FormatInto(message, format, args);
  if (state_ != State::LogFiles && WriteAlone(message)) return;
  LogLine line{message, platform::CurrentThreadId()};

  const platform::Locked locked(queueLock_);
  // The writer itself, logging from inside the back end while it writes a group: it would wait for its own turn to
  // end. The back end is in the middle of another line, so this one is dropped.
  if (writing_ && writerThread_ == line.threadId) return;
  const uint64_t turn = turnsTaken_++;
  *std::exchange(waitingEnd_, &line.next) = &line;
  if (writing_) {
    // The writer takes this line in its next group, unless it hands over first.
    GroupWritten(groupsTaken_).WaitFor(queueLock_, kInfinite, [&] { return turnsWritten_ > turn || !writing_; });
  }
  if (turnsWritten_ <= turn) WriteWaitingLines();
}

// The outside library and the debugger output know a line's thread only as the thread that hands it over, so each
// line goes to them from its own thread. False when the log files are chosen, whose lines wait their turn instead.
bool CLogFront::WriteAlone(const char16_t* message) {
  const platform::Locked locked(lock_);
  if (state_ == State::LogFiles) return false;
  WriteToOtherBackEnd(message);
  return true;
}

// Becomes the writer: writes every waiting line, this thread's own among them, and goes on with the lines that queue
// meanwhile for a few groups at most, since this thread has work of its own. Called with queueLock_ held; lets it go
// while a group is written, so that more lines can queue.
void CLogFront::WriteWaitingLines() {
  writing_ = true;
  writerThread_ = platform::CurrentThreadId();
  const ScopeExit handOver([this] {
    writing_ = false;
    // Lines left waiting find no writer now, so the thread of one of them becomes it.
    GroupWritten(0).NotifyAll();
    GroupWritten(1).NotifyAll();
  });
  for (int group = 0; group < kGroupsPerTurn && waiting_ != nullptr; ++group) {
    const LogLine& first = *std::exchange(waiting_, nullptr);
    waitingEnd_ = &waiting_;
    const uint64_t end = turnsTaken_;
    platform::Condition& written = GroupWritten(groupsTaken_++);
    // Whatever befalls the group, its threads must not wait for ever.
    const ScopeExit wakeGroup([&] {
      turnsWritten_ = end;
      written.NotifyAll();
    });
    const platform::Unlocked unlocked(queueLock_);
    WriteGroup(first);
  }
}

void CLogFront::WriteGroup(const LogLine& first) {
  const platform::Locked locked(lock_);
  if (state_ == State::LogFiles) {
    logFile_.WriteLines(first);
  } else {
    // Chosen anew since the lines queued.
    ForEachLine(first, [this](const LogLine& line) { WriteToOtherBackEnd(line.message); });
  }
}

void CLogFront::WriteToOtherBackEnd(const char16_t* message) {
  if (state_ == State::OutsideLibrary) outsideLibrary_.Log(kMonitorCategory, message, {});
  if (state_ == State::DebuggerOutput) debugOutput_.Write({}, message, {});
}

void CLogFront::Release() {
  if (state_ != State::OutsideLibrary) return;  // spares nearly every monitor call the lock
  const platform::Locked locked(lock_);
  outsideLibrary_.EndRun();
}

void CLogFront::Terminate() {
  const platform::Locked locked(lock_);
  if (state_ == State::OutsideLibrary) outsideLibrary_.Unload();
  if (state_ == State::LogFiles) logFile_.Close();
  state_ = State::NotInitialized;
}

void CLogFront::DeleteAllLogs() {
  const platform::Locked locked(lock_);
  if (state_ == State::LogFiles) {
    logFile_.DeleteAllLogs();
  } else if (IsInitialized()) {
    logFile_.Open(logName_);
    logFile_.DeleteAllLogs();
    logFile_.Close();
  }
}

}  // namespace ulvermon
