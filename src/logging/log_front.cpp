#include "logging/log_front.h"

#include "base/path.h"

namespace ulvermon {
namespace {

constexpr std::u16string_view kDefaultLogName = u"KRX5";
constexpr uint32_t kMonitorCategory = 7;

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

  const platform::Locked locked(lock_);
  switch (state_.load()) {
    case State::OutsideLibrary:
      outsideLibrary_.Log(kMonitorCategory, message, {});
      break;
    case State::LogFiles:
      logFile_.Write({}, message, {});
      break;
    case State::DebuggerOutput:
      debugOutput_.Write({}, message, {});
      break;
    case State::NotInitialized:
      break;
  }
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
