#pragma once

#include <cstdint>

namespace ulvermon {

constexpr uint32_t kInfinite = 0xFFFFFFFF;

// A moment some milliseconds after a tick count. It keeps the start and the span rather than their sum, so it holds
// across the wrap of the 32-bit count and no value is special. "No deadline" is a span of kInfinite.
class Deadline {
 public:
  constexpr Deadline(uint32_t now, uint32_t span) : start_(now), span_(span) {}

  constexpr uint32_t Elapsed(uint32_t now) const { return now - start_; }

  constexpr uint32_t Remaining(uint32_t now) const {
    if (span_ == kInfinite) return kInfinite;
    return Elapsed(now) < span_ ? span_ - Elapsed(now) : 0;
  }

  constexpr bool Reached(uint32_t now) const { return Remaining(now) == 0; }

 private:
  uint32_t start_;
  uint32_t span_;
};

}  // namespace ulvermon
