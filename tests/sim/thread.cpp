#include "platform/thread.h"

#include <thread>

#include "sim/scheduler.h"
#include "sim/sim.h"

namespace ulvermon::platform {

struct Thread::Native {
  std::shared_ptr<sim::Task> task;
  std::thread thread;
  bool gone = true;
};

uint32_t CurrentThreadId() {
  sim::Unwatched unwatched;
  return sim::CurrentTask().id;
}

Thread::Thread() : native_(std::make_unique<Native>()) {}
Thread::~Thread() { Stop(); }

bool Thread::Launch(const char* name) {
  {
    sim::Call call;
    if (sim::State<sim::Machine>().refuseThreads) return false;
    native_->task = std::make_shared<sim::Task>(name);
    native_->gone = false;
    sim::AddTask(*native_->task);
    sim::CountHandles(+1);
  }
  native_->thread = std::thread([this, task = native_->task] {
    sim::RunTask(*task, [this] {
      Run();
      sim::Unwatched unwatched;
      native_->gone = true;
    });
  });
  return true;
}

bool Thread::Join(uint32_t ms) {
  if (!native_->thread.joinable()) return true;
  {
    sim::Call call;
    if (!sim::Block(
            "a thread to end", [this] { return native_->gone; }, ms))
      return false;
  }
  native_->thread.join();
  native_->task.reset();
  sim::CountHandles(-1);
  return true;
}

void Thread::Terminate(uint32_t /*exitCode*/) {
  sim::Unwatched unwatched;
  sim::TerminateTask(*native_->task);
  native_->gone = true;
  native_->thread.detach();
  sim::CountHandles(-1);
}

}  // namespace ulvermon::platform
