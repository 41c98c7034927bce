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
  WithBackEnds(kLongestTurnWaitMs, [&] {
    if (IsInitialized()) return;
    logName_ = logName.empty() ? kDefaultLogName : logName;
    if (preferOutside && outsideLibrary_.Load()) {
      state_ = State::OutsideLibrary;
    } else {
      state_ = logFile_.Open(logName_) ? State::LogFiles : State::DebuggerOutput;
    }
  });
}

void CLogFront::Log(const char16_t* format, FormatArgs args) {
  if (!format) return;
  char16_t message[kLogMessageCapacity];
  FormatInto(message, format, args, ArgumentControls::Escaped);
  if (state_ != State::LogFiles && WriteAlone(message)) return;
  LogLine line{message, platform::CurrentThreadId()};

  const platform::Locked locked(queueLock_);
  // The writer itself, logging from inside the back end while it writes a group: it would wait for its own turn to
  // end. The back end is in the middle of another line, so this one is dropped.
  if (writing_ && writerThread_ == line.threadId) return;
  const uint64_t turn = turnsTaken_++;
  *std::exchange(waitingEnd_, &line.next) = &line;
  // The writer takes this line in its next group, unless it hands over first.
  const auto writtenOrNoWriter = [&] { return turnsWritten_ > turn || !writing_; };
  if (writing_ &&
      !GroupWritten(groupsTaken_).WaitFor(queueLock_, heldUp_ ? 0 : kLongestTurnWaitMs, writtenOrNoWriter)) {
    // The writer is stuck in the back end. A line that it has taken is its copy's now, and it may yet be written.
    heldUp_ = true;
    Unqueue(line);
    return;
  }
  if (turnsWritten_ <= turn) WriteWaitingLines();
}

template <class Action>
bool CLogFront::WithBackEnds(uint32_t ms, const Action& action) {
  const platform::Locked locked(queueLock_);
  if (!TakeBackEnds(ms)) return false;
  const ScopeExit giveBack([this] {
    backEndsUser_ = 0;
    backEndsFree_.NotifyAll();
  });
  const platform::Unlocked unlocked(queueLock_);
  action();
  return true;
}

bool CLogFront::TakeBackEnds(uint32_t ms) {
  const uint32_t self = platform::CurrentThreadId();
  // Logging from inside a back end, which is in the middle of another line.
  if (backEndsUser_ == self) return false;
  const bool had = backEndsFree_.WaitFor(queueLock_, heldUp_ ? 0 : ms, [this] { return backEndsUser_ == 0; });
  if (!had) {
    if (ms != 0) heldUp_ = true;
    return false;
  }
  heldUp_ = false;
  backEndsUser_ = self;
  return true;
}

// The outside library and the debugger output know a line's thread only as the thread that hands it over, so each
// line goes to them from its own thread. False when the log files are chosen, whose lines wait their turn instead.
bool CLogFront::WriteAlone(const char16_t* message) {
  bool toFiles = false;
  WithBackEnds(kLongestTurnWaitMs, [&] {
    toFiles = state_ == State::LogFiles;
    if (!toFiles) WriteToOtherBackEnd(message);
  });
  return !toFiles;
}

// A line that stops waiting leaves the queue, unless a writer has taken it already.
void CLogFront::Unqueue(const LogLine& line) {
  for (LogLine** link = &waiting_; *link != nullptr; link = &(*link)->next) {
    if (*link != &line) continue;
    *link = line.next;
    if (waitingEnd_ == &line.next) waitingEnd_ = link;
    return;
  }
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
    const uint64_t end = turnsTaken_;
    platform::Condition& written = GroupWritten(groupsTaken_++);
    // Whatever befalls the group, its threads must not wait for ever.
    const ScopeExit wakeGroup([&] {
      turnsWritten_ = end;
      written.NotifyAll();
    });
    const LogLine& first = CopyGroup(*std::exchange(waiting_, nullptr));
    waitingEnd_ = &waiting_;
    if (!TakeBackEnds(kLongestTurnWaitMs)) return;  // the group is dropped
    const ScopeExit giveBack([this] {
      backEndsUser_ = 0;
      backEndsFree_.NotifyAll();
    });
    const platform::Unlocked unlocked(queueLock_);
    WriteGroup(first);
  }
}

// Under queueLock_, while the lines' threads still wait for them.
const LogLine& CLogFront::CopyGroup(const LogLine& first) {
  size_t count = 0;
  for (const LogLine* line = &first; line != nullptr; line = line->next) {
    if (groupMessages_.size() == count) groupMessages_.emplace_back();
    groupMessages_[count++] = line->message;
  }
  group_.clear();
  for (const LogLine* line = &first; line != nullptr; line = line->next) {
    group_.push_back({groupMessages_[group_.size()].c_str(), line->threadId});
  }
  for (size_t i = 1; i < group_.size(); ++i) group_[i - 1].next = &group_[i];
  return group_.front();
}

void CLogFront::WriteGroup(const LogLine& first) {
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
  if (state_ != State::OutsideLibrary) return;  // spares nearly every monitor call the back ends' turn
  WithBackEnds(kLongestTurnWaitMs, [this] { outsideLibrary_.EndRun(); });
}

bool CLogFront::Terminate() {
  if (!queueLock_.TryAcquire()) return false;
  queueLock_.Release();
  return WithBackEnds(0, [this] {
    if (state_ == State::OutsideLibrary) outsideLibrary_.Unload();
    if (state_ == State::LogFiles) logFile_.Close();
    state_ = State::NotInitialized;
  });
}

void CLogFront::DeleteAllLogs() {
  WithBackEnds(kLongestTurnWaitMs, [this] {
    if (state_ == State::LogFiles) {
      logFile_.DeleteAllLogs();
    } else if (IsInitialized()) {
      logFile_.Open(logName_);
      logFile_.DeleteAllLogs();
      logFile_.Close();
    }
  });
}

}  // namespace ulvermon
