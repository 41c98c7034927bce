#pragma once

#include <cstddef>

#include "base/bytes.h"

namespace ulvermon::fakes {

// The printer's end of a cable, whatever the cable. Safe to call from any thread; no call waits.
class Wire {
 public:
  virtual ~Wire() = default;

  // Bytes from the host. Answers how many the printer took.
  virtual size_t Receive(ByteView bytes) = 0;

  // Up to `most` of the bytes that the printer has for the host.
  virtual Bytes Transmit(size_t most) = 0;
};

}  // namespace ulvermon::fakes
