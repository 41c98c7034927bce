#pragma once

#include <utility>

namespace ulvermon {

// Runs an undo on every way out of a scope, unless the work was kept.
template <class Undo>
class [[nodiscard]] ScopeExit {
 public:
  explicit ScopeExit(Undo undo) : undo_(std::move(undo)) {}
  ScopeExit(const ScopeExit&) = delete;
  ScopeExit& operator=(const ScopeExit&) = delete;

  ~ScopeExit() {
    if (!armed_) return;
    try {
      undo_();
    } catch (...) {
      // An undo that runs out of memory must not take the spooler down with it.
    }
  }

  void Dismiss() { armed_ = false; }

 private:
  Undo undo_;
  bool armed_ = true;
};

}  // namespace ulvermon
