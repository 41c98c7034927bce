#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>

#include "base/bytes.h"
#include "platform/condition.h"
#include "platform/lock.h"

namespace ulvermon {

// The bytes that the printer has sent and the parser has not yet taken. It holds memory only for what has arrived.
//
// One reader; Write, Flush and Close may come from any thread. A flush abandons the response being read: until the
// reader's next BeginResponse the ring looks empty and its waits fail at once, so that bytes which arrive after the
// flush are never taken for the rest of that response. lock_ is a leaf.
class CResponseRing {
 public:
  // How long the printer may fall silent inside a response.
  static constexpr uint32_t kSilenceMs = 1000;

  void Write(ByteView bytes);
  void Flush();

  // Close flushes, and turns the reader away until the next Open.
  void Open();
  void Close();

  // Waits for the first byte of a response. False when the ring is closed.
  bool BeginResponse();

  size_t Count() const;

  // As many of these bytes as are stored.
  Bytes Peek(size_t offset, size_t count) const;
  Bytes Consume(size_t count);

  // Waits until more than `count` bytes are stored. False after `ms`, or on a flush.
  bool WaitBeyond(size_t count, uint32_t ms);

  // These two wait for as long as bytes keep coming. MeasureText counts up to and including the first NUL.
  bool WaitForCount(uint64_t count);
  std::optional<size_t> MeasureText();

 private:
  mutable platform::Lock lock_;  // guards everything below
  platform::Condition changed_;
  std::deque<uint8_t> bytes_;
  bool flushed_ = false;
  bool closed_ = false;
};

}  // namespace ulvermon
