#include "platform/named_mutex.h"

#include <map>
#include <string>
#include <thread>

#include "sim/sim.h"

// A named mutex orders processes, which share no memory, so it declares no edge to ThreadSanitizer. One that its owner
// never releases stays taken: a wait for it without a bound shows as a deadlock.
namespace ulvermon::platform {
namespace {

struct Ownership {
  std::thread::id owner;
  int depth = 0;
};

// The handle is only the name, so that the logger's mutex can outlive a world.
Ownership& OwnershipOf(void* handle) {
  return sim::State<std::map<std::u16string, Ownership>>()[*static_cast<std::u16string*>(handle)];
}

}  // namespace

NamedMutex::NamedMutex(std::u16string_view name) : handle_(new std::u16string(name)) {}

NamedMutex::~NamedMutex() { delete static_cast<std::u16string*>(handle_); }

NamedMutex::Wait NamedMutex::Acquire(uint32_t ms) {
  const sim::Call call;
  Ownership& mutex = OwnershipOf(handle_);
  const std::thread::id self = std::this_thread::get_id();
  const auto available = [&mutex, self] { return mutex.depth == 0 || mutex.owner == self; };
  if (!sim::Block("a named mutex", available, ms)) return Wait::TimedOut;
  mutex.owner = self;
  ++mutex.depth;
  return Wait::Acquired;
}

bool NamedMutex::Release() {
  const sim::Unwatched unwatched;
  Ownership& mutex = OwnershipOf(handle_);
  if (mutex.depth == 0 || mutex.owner != std::this_thread::get_id()) return false;
  --mutex.depth;
  return true;
}

}  // namespace ulvermon::platform
