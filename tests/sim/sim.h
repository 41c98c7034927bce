#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <typeindex>
#include <vector>

#include "platform/event.h"
#include "platform/system.h"

// The simulated platform. Threads are real, but only one runs at a time, and at each platform call a seeded generator
// may pick another. The clock is virtual and jumps when every thread waits. When every thread waits with no deadline,
// the program fails and names them.
//
// Each test starts in a fresh world, seeded from ULVERMON_SEED (default 1), and fails if it leaves a thread running.
namespace ulvermon::sim {

// ---- For tests ----

// A fresh world, for a test that tries many seeds or starts near the tick wrap. No other thread may be running.
void Restart(uint64_t seed, uint32_t firstTick = 1'000'000);
uint64_t Seed();

// Virtual milliseconds since the world began. Its first moment is 2031-03-14 09:00:00.000, local time.
uint64_t Now();

// A seeded number below `bound`.
uint32_t Random(uint32_t bound);

// Lets every other thread run until all of them wait. No time passes.
void Settle();

// Looks at `done` after each virtual millisecond. False when `ms` passed first.
bool RunUntil(const std::function<bool()>& done, uint32_t ms = 600'000);

// All but the test's own. What a thread did before it ended is seen by whoever asks this after, as a join would.
std::vector<std::string> RunningThreads();
size_t OpenHandles();  // events, unjoined threads and loaded libraries

// What the small pieces of the platform see. Reach it through State<Machine>().
struct Machine {
  std::u16string modulePath = u"C:\\Windows\\System32\\Ulvermon.dll";  // empty: cannot be read
  platform::SystemVersion version{10, 0};
  std::map<std::u16string, std::u16string> environment{{u"ProgramFiles", u"C:\\Program Files"}};
  std::map<std::u16string, std::map<std::string, void*>> libraries;  // path -> exports
  std::map<std::u16string, int> libraryLoads;                        // path -> loads not yet freed
  size_t libraryLoadsAsClient = 0;  // loads on a thread that acted as a client of the spooler, not as the spooler
  std::vector<std::u16string> debugOutput;
  bool refuseThreads = false;
  uint32_t threadStartError = 11;  // the runtime's error number for a refused thread: "no resources"
  bool refuseRegistryWrites = false;
  bool clockUnreadable = false;
  // The tick count moves in steps of this many milliseconds, as a system's may, while time goes on by the millisecond.
  uint32_t tickStepMs = 1;
  // Runs on the thread that reads the local time, after the reading: a way into the code that reads it.
  std::function<void()> onLocalTimeRead;
};

// ---- For the pieces of the simulated platform ----

// Keeps the simulator's own memory from ThreadSanitizer for a scope: only one thread runs, so it needs no lock, and a
// lock would hide the races of the code under test. Wrap a test's look at shared simulator state in one, too.
class [[nodiscard]] Unwatched {
 public:
  Unwatched();
  ~Unwatched();
  Unwatched(const Unwatched&) = delete;
};

// Opens every platform call: another thread may run first, and the rest of the scope is Unwatched. From here to the
// next Block or platform call, nothing else runs.
class [[nodiscard]] Call : Unwatched {
 public:
  Call();
};

// Inside a Call: lets others run until `ready` holds, or answers false after `ms`. The scheduler asks `ready` on any
// thread, at every switch and every move of the clock, so it must only look, and make no platform call.
bool Block(const char* what, const std::function<bool()>& ready, uint32_t ms);

// For such a `ready`: whether an event is set.
bool Peek(const platform::Event& event);

// Runs `action` inside the scheduler when the clock has moved by `ms`. It may change simulator state only.
void After(uint32_t ms, std::function<void()> action);

std::shared_ptr<void>& StateSlot(std::type_index type);

// The world's one T, made on first use and destroyed when the world ends.
template <class T>
T& State() {
  Unwatched unwatched;
  auto& slot = StateSlot(typeid(T));
  if (!slot) slot = std::make_shared<T>();
  return *static_cast<T*>(slot.get());
}

}  // namespace ulvermon::sim
