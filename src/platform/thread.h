#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "platform/event.h"

namespace ulvermon::platform {

uint32_t CurrentThreadId();

// A named thread and its stop signal, which can be started again once it has ended. Start, the joins and Release
// belong to the owner, one caller at a time; the rest may be called from anywhere. The destructor stops and joins,
// so declare a Thread after the members that its body uses.
//
// The owner joins its thread, with one exception: a body inside foreign code that nothing can cancel, which has
// outlived the owner's bounded wait. Ending it by force could leave the foreign code's locks, or the heap's or the
// loader's, held for good; waiting without limit would hang the owner's caller with it. So the owner releases it
// (Release): the thread finishes the call and ends by itself. Joining it later, when the module is unloaded, cannot
// work, since a thread needs the loader, which the unload holds, to end. Instead the released thread holds the module
// that contains this code, and lets go of it as its very last step, so the module cannot be unloaded beneath it.
class Thread {
 public:
  Thread();
  ~Thread();

  // Clears the stop signal and runs `body`; an exception that leaves it ends only the thread. False while the last
  // body still runs, or when the system refuses. `name` must outlive the thread.
  [[nodiscard]] bool Start(const char* name, std::function<void()> body);

  // Why the system refused the last Start: the runtime's error number. 0 after one that it did not refuse.
  uint32_t StartError() const { return startError_; }

  bool Running() const { return !shared_->finished.IsSet(); }

  // Set whenever no body runs.
  const Event& Finished() const { return shared_->finished; }

  // What every wait of the body watches. The body may keep a reference to it taken before Start, which stays valid
  // while the body runs, also after a Release.
  const Event& StopSignal() const { return shared_->stop; }
  void RequestStop() { shared_->stop.Set(); }

  // Waits until the thread is gone. False when `ms` passed first.
  bool Join(uint32_t ms = kInfinite);

  void Stop() {
    RequestStop();
    Join();
  }

  // Gives up a thread that still runs, with its stop signal set, and leaves this Thread free to start another. From
  // here on the body owns everything that it still uses: the stop signal and whatever it holds a share of. It must
  // touch nothing of its former owner's. Waits for the thread after all when the system has no signal for the next.
  void Release();

 private:
  struct Native;

  // What the owner and the running thread share, so that a released thread keeps its own.
  struct Shared {
    Event stop;
    Event finished{Event::Mode::Manual, true};
    std::function<void()> body;

    void Run() noexcept {
      try {
        std::function<void()> run;
        run.swap(body);  // so that what it captured goes before anyone hears that it has finished
        run();
      } catch (...) {
        // Nothing above a thread could handle it, and the spooler must live.
      }
      finished.Set();
    }
  };

  // What each implementation supplies. Launch answers 0, or the runtime's error number; Detach forgets a thread that
  // runs on with its own share.
  uint32_t Launch(const char* name);
  void Detach();

  std::shared_ptr<Shared> shared_;
  uint32_t startError_ = 0;
  const std::unique_ptr<Native> native_;
};

}  // namespace ulvermon::platform
