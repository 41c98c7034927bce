#include "platform/thread.h"

#include <thread>

#include "sim/scheduler.h"
#include "sim/sim.h"

namespace ulvermon::platform {

struct Thread::Native {
  std::shared_ptr<sim::Task> task;
  std::shared_ptr<bool> gone;  // set by the thread as its last step
  std::thread thread;
};

uint32_t CurrentThreadId() {
  sim::Unwatched unwatched;
  return sim::CurrentTask().id;
}

Thread::Thread() : shared_(std::make_shared<Shared>()), native_(std::make_unique<Native>()) {}
Thread::~Thread() { Stop(); }

uint32_t Thread::Launch(const char* name) {
  {
    sim::Call call;
    const sim::Machine& machine = sim::State<sim::Machine>();
    if (machine.refuseThreads) return machine.threadStartError;
    native_->task = std::make_shared<sim::Task>(name);
    native_->gone = std::make_shared<bool>(false);
    sim::AddTask(*native_->task);
    sim::CountHandles(+1);
  }
  native_->thread = std::thread([shared = shared_, task = native_->task, gone = native_->gone]() mutable {
    sim::RunTask(*task, [&] {
      shared->Run();
      shared.reset();  // while the task still runs: after a Release, this share is the last
      sim::Unwatched unwatched;
      *gone = true;
    });
  });
  return 0;
}

bool Thread::Join(uint32_t ms) {
  if (!native_->thread.joinable()) return true;
  {
    sim::Call call;
    if (!sim::Block(
            "a thread to end", [gone = native_->gone.get()] { return *gone; }, ms))
      return false;
  }
  native_->thread.join();
  native_->task.reset();
  native_->gone.reset();
  sim::CountHandles(-1);
  return true;
}

// The task stays in the world until it ends, so a test that leaves it running still fails.
void Thread::Detach() {
  sim::Unwatched unwatched;
  native_->thread.detach();
  native_->task.reset();
  native_->gone.reset();
  sim::CountHandles(-1);
}

}  // namespace ulvermon::platform
