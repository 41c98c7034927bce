#include "platform/power_window.h"

#include <atomic>
#include <utility>

#include "platform/win32/win32.h"

namespace ulvermon::platform {

static_assert(power_event::kQuerySuspendFailed == PBT_APMQUERYSUSPENDFAILED);
static_assert(power_event::kQueryStandbyFailed == PBT_APMQUERYSTANDBYFAILED);
static_assert(power_event::kSuspend == PBT_APMSUSPEND && power_event::kStandby == PBT_APMSTANDBY);
static_assert(power_event::kResumeCritical == PBT_APMRESUMECRITICAL);
static_assert(power_event::kResumeSuspend == PBT_APMRESUMESUSPEND);
static_assert(power_event::kResumeStandby == PBT_APMRESUMESTANDBY);
static_assert(power_event::kResumeAutomatic == PBT_APMRESUMEAUTOMATIC);

struct PowerWindow::Native {
  void Tell(WindowMessage message, WPARAM wParam) noexcept {
    try {
      handler(message, wParam);
    } catch (...) {
      // It must not unwind through the system's frames.
    }
  }

  Handler handler;
  std::u16string className;  // empty unless registered
  std::atomic<HWND> window = nullptr;
};

namespace {

LRESULT CALLBACK WindowProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  auto* native = reinterpret_cast<PowerWindow::Native*>(GetWindowLongPtrW(window, GWLP_USERDATA));
  if (!native) return DefWindowProcW(window, message, wParam, lParam);
  switch (message) {
    case WM_POWERBROADCAST:
      native->Tell(WindowMessage::PowerBroadcast, wParam);
      return 0;
    case WM_CLOSE:
      native->Tell(WindowMessage::Close, wParam);
      DestroyWindow(window);
      return 0;
    case WM_DESTROY:
      native->Tell(WindowMessage::Destroy, wParam);
      native->window = nullptr;
      PostQuitMessage(0);
      return 0;
    default:
      return DefWindowProcW(window, message, wParam, lParam);
  }
}

}  // namespace

PowerWindow::PowerWindow(Handler handler) : native_(new Native{std::move(handler)}) {}

PowerWindow::~PowerWindow() {
  if (HWND window = native_->window) {
    SetWindowLongPtrW(window, GWLP_USERDATA, 0);
    DestroyWindow(window);
  }
  if (!native_->className.empty()) UnregisterClassW(Wide(native_->className), nullptr);
}

bool PowerWindow::RegisterWindowClass(const std::u16string& name) {
  native_->className = name;
  WNDCLASSEXW windowClass{.cbSize = sizeof windowClass,
                          .style = CS_HREDRAW | CS_VREDRAW,
                          .lpfnWndProc = WindowProcedure,
                          .lpszClassName = Wide(name)};
  if (RegisterClassExW(&windowClass)) return true;
  native_->className.clear();
  return false;
}

bool PowerWindow::Create() {
  HWND window = CreateWindowExW(0, Wide(native_->className), nullptr, WS_OVERLAPPEDWINDOW, CW_USEDEFAULT, 0,
                                CW_USEDEFAULT, 0, nullptr, nullptr, nullptr, nullptr);
  if (!window) return false;
  SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(native_.get()));
  native_->window = window;
  return true;
}

// Takes the whole thread's messages: the quit message belongs to no window, and would be left for the next loop.
void PowerWindow::RunMessageLoop() {
  MSG message;
  while (GetMessageW(&message, nullptr, 0, 0) > 0) {
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
}

bool PowerWindow::PostClose() {
  HWND window = native_->window;
  return window && PostMessageW(window, WM_CLOSE, 0, 0);
}

}  // namespace ulvermon::platform
