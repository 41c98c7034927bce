#include "sim/named_mutex.h"

#include <deque>
#include <map>
#include <string>
#include <thread>

#include "fakes/spooler.h"
#include "platform/named_mutex.h"
#include "sim/sim.h"

// A named mutex orders processes, which share no memory, so it declares no edge to ThreadSanitizer. One that its owner
// never releases stays taken: a wait for it without a bound shows as a deadlock.
//
// As the system's does, a mutex that is let go while threads wait for it passes to the first of them at once: the
// thread that let go cannot take it back by asking again at once.
namespace ulvermon::platform {
namespace {

struct Ownership {
  std::thread::id owner;
  int depth = 0;
  std::deque<std::thread::id> waiting;  // first come, first served
  bool madeAsSpooler = false;
};

using Mutexes = std::map<std::u16string, Ownership>;

// The handle is only the name, so that the logger's mutex can outlive a world.
Ownership& OwnershipOf(void* handle) { return sim::State<Mutexes>()[*static_cast<std::u16string*>(handle)]; }

}  // namespace

NamedMutex::NamedMutex(std::u16string_view name) : handle_(new std::u16string(name)) {
  const bool asSpooler = fakes::Spooler().ActsAsSpooler();
  const sim::Unwatched unwatched;
  sim::State<Mutexes>().try_emplace(std::u16string(name), Ownership{.madeAsSpooler = asSpooler});
}

NamedMutex::~NamedMutex() { delete static_cast<std::u16string*>(handle_); }

NamedMutex::Wait NamedMutex::Acquire(uint32_t ms) {
  const sim::Call call;
  Ownership& mutex = OwnershipOf(handle_);
  const std::thread::id self = std::this_thread::get_id();
  if (mutex.depth == 0 || mutex.owner == self) {
    mutex.owner = self;
    ++mutex.depth;
    return Wait::Acquired;
  }
  mutex.waiting.push_back(self);
  // Handed over by the release, which leaves it with a depth of one.
  const auto handed = [&mutex, self] { return mutex.depth > 0 && mutex.owner == self; };
  if (sim::Block("a named mutex", handed, ms) || handed()) return Wait::Acquired;
  std::erase(mutex.waiting, self);
  return Wait::TimedOut;
}

bool NamedMutex::Release() {
  const sim::Unwatched unwatched;
  Ownership& mutex = OwnershipOf(handle_);
  if (mutex.depth == 0 || mutex.owner != std::this_thread::get_id()) return false;
  if (--mutex.depth == 0 && !mutex.waiting.empty()) {
    mutex.owner = mutex.waiting.front();
    mutex.waiting.pop_front();
    mutex.depth = 1;
  }
  return true;
}

}  // namespace ulvermon::platform

namespace ulvermon::sim {

bool NamedMutexMadeAsSpooler(std::u16string_view name) {
  const Unwatched unwatched;
  const auto& mutexes = State<platform::Mutexes>();
  const auto found = mutexes.find(std::u16string(name));
  return found != mutexes.end() && found->second.madeAsSpooler;
}

}  // namespace ulvermon::sim
