#pragma once

#include <cstdint>

namespace ulvermon {

class CPortContext;

// The step mask that asks for every step.
constexpr uint32_t kAllCheckSteps = 0xFFFFFFFF;

// Prepares the printer for use, on a worker thread of its own. It reaches the handle's send engine, its first-check
// flag and its session's Lock and Unlock through HandleList_Find, so the session must stay reachable, and must hold no
// lock of its own, while it calls Stop.
class CDeviceCheck {
 public:
  explicit CDeviceCheck(CPortContext& context);
  ~CDeviceCheck();

  // Registers the triggers. May be called again at every start of monitoring.
  void Start();
  // Removes the triggers and joins the worker.
  void Stop();
  // Starts a run, or queues one when the worker is busy. Never waits; does nothing after Stop.
  void Run(uint32_t stepMask);
};

}  // namespace ulvermon
