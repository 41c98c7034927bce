#pragma once

#include <semaphore.h>

#include <cstdint>
#include <functional>
#include <string>

// The scheduler's side of threads, locks and events. Only the simulated platform includes this.
namespace ulvermon::sim {

// One simulated thread. It runs only while it has the turn.
struct Task {
  explicit Task(std::string taskName);
  ~Task();

  const std::string name;
  uint32_t id = 0;
  sem_t turn;

  // While it waits:
  const char* what = nullptr;
  const std::function<bool()>* ready = nullptr;
  uint64_t wakeAt = 0;
};

Task& CurrentTask();

void AddTask(Task& task);

// Runs on a task's own thread: waits for its first turn, runs `body` and hands the turn on for good.
void RunTask(Task& task, const std::function<void()>& body);

// Tell ThreadSanitizer of an order that the real platform also gives.
void HappensBefore(const void* object);
void HappensAfter(const void* object);

void CountHandles(int change);

[[noreturn]] void Fatal(const std::string& message);

}  // namespace ulvermon::sim
