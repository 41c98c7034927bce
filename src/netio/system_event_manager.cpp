#include "netio/system_event_manager.h"

#include <functional>

#include "base/scope_exit.h"
#include "netio/log_wrapper.h"
#include "platform/last_error.h"

namespace ulvermon::netio {
namespace {

namespace power = platform::power_event;

constexpr char16_t kWindowClass[] = u"EthernetIO Suspend/Resume Handler";
constexpr std::u16string_view kThreadName = u"CSystemEventManager::MsgThread";
constexpr uint32_t kPostRetryDelay = 100;

struct PowerNotice {
  uint64_t event;
  bool on;
};

constexpr PowerNotice kPowerNotices[] = {
    {power::kQuerySuspendFailed, true}, {power::kQueryStandbyFailed, true}, {power::kSuspend, false},
    {power::kStandby, false},           {power::kResumeCritical, true},     {power::kResumeSuspend, true},
    {power::kResumeStandby, true},      {power::kResumeAutomatic, true},
};

}  // namespace

Result CSystemEventManager::Create() {
  if (thread_.IsRunning()) return Result::Success;
  windowSettled_.Reset();
  const bool started = thread_.Start("power broadcasts", [this] {
    ScopeExit settled([this] { windowSettled_.Set(); });
    NetLog().ThreadLog(kNoId, kThreadName, false);
    MsgThread();
    NetLog().ThreadLog(kNoId, kThreadName, true);
  });
  if (started) return Result::Success;
  NetLog().APILog(kNoId, u"beginthreadex", kCallFailed, thread_.StartError(), u"CSystemEventManager::Create");
  return Result::Failure;
}

Result CSystemEventManager::Destroy() {
  if (!thread_.IsRunning()) return Result::Success;
  windowSettled_.Wait(kInfinite);
  // A post fails while the window's queue is full.
  while (!thread_.Wait(PostClose() ? kInfinite : kPostRetryDelay)) continue;
  return Result::Success;
}

bool CSystemEventManager::PostClose() {
  platform::Locked locked(windowLock_);
  return window_ && window_->PostClose();
}

void CSystemEventManager::SetWindow(platform::PowerWindow* window) {
  platform::Locked locked(windowLock_);
  window_ = window;
}

void CSystemEventManager::MsgThread() {
  platform::PowerWindow window(std::bind_front(&CSystemEventManager::WinMsg, this));
  if (!window.RegisterWindowClass(kWindowClass)) {
    return NetLog().APILog(kNoId, u"RegisterClassEx", 0, platform::LastError(), kThreadName);
  }
  if (!window.Create()) return NetLog().APILog(kNoId, u"CreateWindow", 0, platform::LastError(), kThreadName);

  SetWindow(&window);
  ScopeExit forget([this] { SetWindow(nullptr); });
  windowSettled_.Set();
  window.RunMessageLoop();
}

void CSystemEventManager::WinMsg(platform::WindowMessage message, uint64_t wParam) {
  constexpr std::u16string_view kPlace = u"CSystemEventManager::WinMsg";
  switch (message) {
    case platform::WindowMessage::Destroy:
      return NetLog().InfoLog(kNoId, kPlace, u"WM_DESTROY");
    case platform::WindowMessage::Close:
      return NetLog().InfoLog(kNoId, kPlace, u"WM_CLOSE");
    case platform::WindowMessage::PowerBroadcast:
      NetLog().InfoLog(kNoId, kPlace, u"WM_POWERBROADCAST:%x", wParam);
      for (const PowerNotice& notice : kPowerNotices) {
        if (notice.event == wParam) ports_.NotifyPower(notice.on);
      }
  }
}

}  // namespace ulvermon::netio
