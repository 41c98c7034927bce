#include "sim/scheduler.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <utility>

#include "platform/clock.h"
#include "sim/sim.h"

// Present only under ThreadSanitizer.
extern "C" {
[[gnu::weak]] void AnnotateIgnoreSyncBegin(const char*, int);
[[gnu::weak]] void AnnotateIgnoreSyncEnd(const char*, int);
[[gnu::weak]] void AnnotateIgnoreWritesBegin(const char*, int);
[[gnu::weak]] void AnnotateIgnoreWritesEnd(const char*, int);
[[gnu::weak]] void __tsan_acquire(void*);
[[gnu::weak]] void __tsan_release(void*);
}

namespace ulvermon::sim {
namespace {

constexpr uint64_t kNever = UINT64_MAX;
constexpr uint32_t kCallsPerSwitch = 8;
constexpr uint64_t kMaxCallsPerInstant = 50'000'000;
constexpr uint32_t kTestThreadId = 0x100;

struct World {
  uint64_t seed = 1;
  std::mt19937_64 random{1};
  uint64_t now = 0;
  uint32_t firstTick = 1'000'000;
  uint64_t callsThisInstant = 0;

  Task testTask{"test"};
  std::vector<Task*> tasks{&testTask};
  uint32_t lastThreadId = kTestThreadId;
  size_t handles = 0;

  std::multimap<uint64_t, std::function<void()>> timers;
  std::map<std::type_index, std::shared_ptr<void>> state;
};

// Never destroyed: the monitor's own statics still make platform calls at exit.
World& TheWorld() {
  static World* const world = new World;
  return *world;
}

thread_local Task* currentTask = nullptr;  // null on the test's own thread
thread_local int unwatchedDepth = 0;

void DeclareEdge(void (*edge)(void*), const void* object) {
  if (!edge) return;
  if (unwatchedDepth > 0) AnnotateIgnoreSyncEnd(__FILE__, __LINE__);
  edge(const_cast<void*>(object));
  if (unwatchedDepth > 0) AnnotateIgnoreSyncBegin(__FILE__, __LINE__);
}

std::string DescribeTasks() {
  std::string text;
  for (const Task* task : TheWorld().tasks) {
    text += "\n  " + task->name + (task->ready ? std::string(" waits for ") + task->what : " runs");
  }
  return text;
}

bool CanRun(const Task& task) { return !task.ready || task.wakeAt <= TheWorld().now || (*task.ready)(); }

// Each task that can run is as likely as any other.
Task* PickTask() {
  Task* picked = nullptr;
  uint32_t candidates = 0;
  for (Task* task : TheWorld().tasks) {
    if (CanRun(*task) && Random(++candidates) == 0) picked = task;
  }
  return picked;
}

void MoveClock() {
  World& world = TheWorld();
  uint64_t next = world.timers.empty() ? kNever : world.timers.begin()->first;
  for (const Task* task : world.tasks) next = std::min(next, task->wakeAt);
  if (next == kNever) Fatal("deadlock" + DescribeTasks());
  world.now = next;
  world.callsThisInstant = 0;
  while (!world.timers.empty() && world.timers.begin()->first <= next)
    world.timers.extract(world.timers.begin()).mapped()();
}

Task& NextTask() {
  for (;;) {
    if (Task* task = PickTask()) return *task;
    MoveClock();
  }
}

void AwaitTurn(Task& task) {
  while (sem_wait(&task.turn) != 0) continue;  // a signal interrupted it
}

void Switch() {
  Task& self = CurrentTask();
  Task& next = NextTask();
  if (&next == &self) return;
  sem_post(&next.turn);
  AwaitTurn(self);
}

}  // namespace

Task::Task(std::string taskName) : name(std::move(taskName)), id(kTestThreadId) { sem_init(&turn, 0, 0); }
Task::~Task() { sem_destroy(&turn); }

Task& CurrentTask() { return currentTask ? *currentTask : TheWorld().testTask; }

void AddTask(Task& task) {
  task.id = TheWorld().lastThreadId += 4;
  TheWorld().tasks.push_back(&task);
}

void RunTask(Task& task, const std::function<void()>& body) {
  currentTask = &task;
  {
    Unwatched unwatched;
    AwaitTurn(task);
  }
  body();
  HappensBefore(&TheWorld().tasks);  // for whoever learns from RunningThreads that it has ended
  Unwatched unwatched;
  std::erase(TheWorld().tasks, &task);
  sem_post(&NextTask().turn);
}

void HappensBefore(const void* object) { DeclareEdge(__tsan_release, object); }
void HappensAfter(const void* object) { DeclareEdge(__tsan_acquire, object); }

void CountHandles(int change) {
  Unwatched unwatched;
  TheWorld().handles += static_cast<size_t>(change);
}

void Fatal(const std::string& message) {
  std::fflush(stdout);
  std::fprintf(stderr, "At %lu ms: %s\nReplay with ULVERMON_SEED=%lu\n", Now(), message.c_str(), Seed());
  std::abort();
}

Unwatched::Unwatched() {
  if (unwatchedDepth++ > 0 || !AnnotateIgnoreSyncBegin) return;
  AnnotateIgnoreSyncBegin(__FILE__, __LINE__);
  AnnotateIgnoreWritesBegin(__FILE__, __LINE__);
}

Unwatched::~Unwatched() {
  if (--unwatchedDepth > 0 || !AnnotateIgnoreSyncEnd) return;
  AnnotateIgnoreWritesEnd(__FILE__, __LINE__);
  AnnotateIgnoreSyncEnd(__FILE__, __LINE__);
}

Call::Call() {
  World& world = TheWorld();
  if (world.tasks.size() == 1) return;
  if (++world.callsThisInstant > kMaxCallsPerInstant) Fatal("a thread spins and never waits" + DescribeTasks());
  if (Random(kCallsPerSwitch) == 0) Switch();
}

bool Block(const char* what, const std::function<bool()>& ready, uint32_t ms) {
  Unwatched unwatched;
  if (ready()) return true;
  if (ms == 0) return false;
  Task& self = CurrentTask();
  self.what = what;
  self.ready = &ready;
  self.wakeAt = ms == kInfinite ? kNever : TheWorld().now + ms;
  Switch();
  self.ready = nullptr;
  return ready();
}

void After(uint32_t ms, std::function<void()> action) {
  Unwatched unwatched;
  TheWorld().timers.emplace(TheWorld().now + ms, std::move(action));
}

std::shared_ptr<void>& StateSlot(std::type_index type) { return TheWorld().state[type]; }

void Restart(uint64_t seed, uint32_t firstTick) {
  Settle();
  Unwatched unwatched;
  World& world = TheWorld();
  if (world.tasks.size() > 1) Fatal("threads were left running" + DescribeTasks());
  world.timers.clear();
  while (!world.state.empty()) world.state.extract(world.state.begin());  // a destructor may still ask for state
  world.seed = seed;
  world.random.seed(seed);
  world.now = 0;
  world.firstTick = firstTick;
  world.callsThisInstant = 0;
  world.lastThreadId = kTestThreadId;
}

uint64_t Seed() {
  Unwatched unwatched;
  return TheWorld().seed;
}

uint64_t Now() {
  Unwatched unwatched;
  return TheWorld().now;
}

uint32_t Random(uint32_t bound) {
  Unwatched unwatched;
  return bound <= 1 ? 0 : static_cast<uint32_t>(TheWorld().random() % bound);
}

void Settle() {
  Unwatched unwatched;
  const Task* self = &CurrentTask();
  const auto& tasks = TheWorld().tasks;
  const auto othersWait = [&] {
    return std::none_of(tasks.begin(), tasks.end(), [&](const Task* task) { return task != self && CanRun(*task); });
  };
  Block("the others to settle", othersWait, kInfinite);
}

bool RunUntil(const std::function<bool()>& done, uint32_t ms) {
  for (const uint64_t end = Now() + ms;; platform::Delay(1)) {
    Settle();
    if (done()) return true;
    if (Now() >= end) return false;
  }
}

std::vector<std::string> RunningThreads() {
  HappensAfter(&TheWorld().tasks);
  Unwatched unwatched;
  std::vector<std::string> names;
  for (const Task* task : TheWorld().tasks) {
    if (task != &TheWorld().testTask) names.push_back(task->name);
  }
  return names;
}

size_t OpenHandles() {
  Unwatched unwatched;
  return TheWorld().handles;
}

}  // namespace ulvermon::sim

uint32_t ulvermon::platform::Ticks() {
  sim::Unwatched unwatched;
  const uint64_t now = sim::TheWorld().firstTick + sim::Now();
  return static_cast<uint32_t>(now - now % sim::State<sim::Machine>().tickStepMs);
}

uint32_t ulvermon::platform::FineTicks() {
  sim::Unwatched unwatched;
  return static_cast<uint32_t>(sim::TheWorld().firstTick + sim::Now());
}
