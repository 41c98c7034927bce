#include "platform/power_window.h"

#include <algorithm>
#include <deque>
#include <set>
#include <utility>
#include <vector>

#include "platform/last_error.h"
#include "sim/power_window.h"
#include "sim/sim.h"

namespace ulvermon {
namespace {

constexpr uint32_t kNotEnoughMemory = 8;
constexpr uint32_t kClassExists = 1410;

struct Message {
  platform::WindowMessage kind;
  uint64_t wParam;
};

// A message stays at the front while it is handled.
struct Queue {
  std::deque<Message> messages;
  uint64_t handled = 0;
  bool closed = false;
};

struct Desktop {
  std::set<std::u16string> classes;
  std::vector<std::shared_ptr<Queue>> windows;
};

bool Refuse(uint32_t error) {
  platform::SetLastErrorCode(error);
  return false;
}

}  // namespace

size_t sim::BroadcastPower(uint64_t event) {
  Call call;
  const auto windows = State<Desktop>().windows;
  for (const auto& queue : windows) {
    queue->messages.push_back({platform::WindowMessage::PowerBroadcast, event});
    const uint64_t turn = queue->handled + queue->messages.size();
    const auto answered = [&] { return queue->closed || queue->handled >= turn; };
    Block("power broadcast", answered, kInfinite);
  }
  return windows.size();
}

namespace platform {

struct PowerWindow::Native {
  Message Next() {
    sim::Call call;
    const auto waiting = [this] { return !queue->messages.empty(); };
    sim::Block("window message", waiting, kInfinite);
    return queue->messages.front();
  }

  void Tell(Message message) noexcept {
    try {
      handler(message.kind, message.wParam);
    } catch (...) {
      // Dropped, as the real window procedure drops it.
    }
  }

  void Handled() {
    sim::Call call;
    queue->messages.pop_front();
    ++queue->handled;
  }

  void Destroy() {
    sim::Call call;
    if (queue) queue->closed = true;
    std::erase(sim::State<Desktop>().windows, queue);
  }

  Handler handler;
  std::u16string className;
  std::shared_ptr<Queue> queue;
};

PowerWindow::PowerWindow(Handler handler) : native_(new Native{std::move(handler)}) {}

PowerWindow::~PowerWindow() {
  native_->Destroy();
  sim::Unwatched unwatched;
  sim::State<Desktop>().classes.erase(native_->className);
  native_->queue.reset();
}

bool PowerWindow::RegisterWindowClass(const std::u16string& name) {
  sim::Call call;
  if (sim::State<sim::WindowFaults>().refuseClass) return Refuse(kNotEnoughMemory);
  if (!sim::State<Desktop>().classes.insert(name).second) return Refuse(kClassExists);
  native_->className = name;
  return true;
}

bool PowerWindow::Create() {
  sim::Call call;
  if (sim::State<sim::WindowFaults>().refuseWindow) return Refuse(kNotEnoughMemory);
  native_->queue = sim::State<Desktop>().windows.emplace_back(std::make_shared<Queue>());
  return true;
}

void PowerWindow::RunMessageLoop() {
  for (bool open = true; open;) {
    const Message message = native_->Next();
    native_->Tell(message);
    native_->Handled();
    open = message.kind != WindowMessage::Close;
  }
  native_->Tell({WindowMessage::Destroy, 0});
  native_->Destroy();
}

bool PowerWindow::PostClose() {
  sim::Call call;
  if (!native_->queue || native_->queue->closed) return false;
  if (int& refusals = sim::State<sim::WindowFaults>().refusePosts; refusals > 0) {
    --refusals;
    return false;
  }
  native_->queue->messages.push_back({WindowMessage::Close, 0});
  return true;
}

}  // namespace platform
}  // namespace ulvermon
