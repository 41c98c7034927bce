#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "platform/event.h"

namespace ulvermon::platform {

uint32_t CurrentThreadId();

// A named thread and its stop signal, which can be started again once it has ended. Start and the joins belong to the
// owner, one caller at a time; the rest may be called from anywhere. The destructor stops and joins, so declare a
// Thread after the members that its body uses.
class Thread {
 public:
  Thread();
  ~Thread();

  // Clears the stop signal and runs `body`; an exception that leaves it ends only the thread. False while the last
  // body still runs, or when the system refuses. `name` must outlive the thread.
  [[nodiscard]] bool Start(const char* name, std::function<void()> body);

  bool Running() const { return !finished_.IsSet(); }

  // Set whenever no body runs.
  const Event& Finished() const { return finished_; }

  // What every wait of the body watches.
  const Event& StopSignal() const { return stop_; }
  void RequestStop() { stop_.Set(); }

  // Waits until the thread is gone. False when `ms` passed first.
  bool Join(uint32_t ms = kInfinite);

  void Stop() {
    RequestStop();
    Join();
  }

  // The last resort for foreign code that hangs: after `ms` the thread is ended by force.
  void JoinOrTerminate(uint32_t ms, uint32_t exitCode);

 private:
  struct Native;

  void Run() noexcept {
    try {
      std::function<void()> body;
      body.swap(body_);  // so that what it captured goes before anyone hears that it has finished
      body();
    } catch (...) {
      // Nothing above a thread could handle it, and the spooler must live.
    }
    finished_.Set();
  }

  // What each implementation supplies.
  bool Launch(const char* name);
  void Terminate(uint32_t exitCode);

  Event stop_;
  Event finished_{Event::Mode::Manual, true};
  std::function<void()> body_;
  const std::unique_ptr<Native> native_;
};

}  // namespace ulvermon::platform
