#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace ulvermon::platform {

enum class WindowMessage { Close, Destroy, PowerBroadcast };

// What a power broadcast announces.
namespace power_event {
inline constexpr uint64_t kQuerySuspendFailed = 2;
inline constexpr uint64_t kQueryStandbyFailed = 3;
inline constexpr uint64_t kSuspend = 4;
inline constexpr uint64_t kStandby = 5;
inline constexpr uint64_t kResumeCritical = 6;
inline constexpr uint64_t kResumeSuspend = 7;
inline constexpr uint64_t kResumeStandby = 8;
inline constexpr uint64_t kResumeAutomatic = 18;
}  // namespace power_event

// A top-level window that is never shown, and exists to hear power broadcasts. It belongs to the thread that makes it,
// which is also where the handler runs; only PostClose may be called from another. The destructor undoes whatever of
// the window and its class is left.
class PowerWindow {
 public:
  // An exception that leaves the handler is dropped.
  using Handler = std::function<void(WindowMessage message, uint64_t wParam)>;

  explicit PowerWindow(Handler handler);
  ~PowerWindow();

  // In this order. After a failure, the thread's last error says why.
  [[nodiscard]] bool RegisterWindowClass(const std::u16string& name);
  [[nodiscard]] bool Create();

  // Returns when the window has been closed: the handler hears Close, then Destroy.
  void RunMessageLoop();

  [[nodiscard]] bool PostClose();

  struct Native;

 private:
  const std::unique_ptr<Native> native_;
};

}  // namespace ulvermon::platform
