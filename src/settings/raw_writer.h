#pragma once

#include <cstdint>
#include <optional>
#include <span>

namespace ulvermon {

// Something that takes printer commands as they are, with no driver in between.
class IRawWriter {
 public:
  virtual ~IRawWriter() = default;

  // Answers how many bytes were taken, or nothing when the write failed.
  virtual std::optional<uint32_t> WriteRaw(std::span<const uint8_t> bytes) = 0;
};

}  // namespace ulvermon
