#pragma once

#include <gtest/gtest.h>

#include <ostream>
#include <utility>
#include <vector>

#include "base/bytes.h"
#include "platform/lock.h"

namespace ulvermon {

struct Posted {
  uint32_t id;
  Bytes data;

  bool operator==(const Posted&) const = default;
  friend void PrintTo(const Posted& event, std::ostream* out) {
    *out << std::hex << event.id << std::dec << ' ' << testing::PrintToString(event.data);
  }
};

inline Bytes Numbers(std::initializer_list<int32_t> numbers) {
  Bytes bytes;
  for (const int32_t number : numbers) AppendLittleEndian(bytes, number);
  return bytes;
}

// Collects events from any thread.
class EventLog {
 public:
  static void Callback(void* log, uint32_t id, const uint8_t* data, size_t size) {
    static_cast<EventLog*>(log)->Add(id, {data, size});
  }

  void Add(uint32_t id, ByteView data) {
    platform::Locked locked(lock_);
    events_.push_back({id, ToBytes(data)});
  }

  std::vector<Posted> Take() {
    platform::Locked locked(lock_);
    return std::exchange(events_, {});
  }

 private:
  platform::Lock lock_;
  std::vector<Posted> events_;
};

}  // namespace ulvermon
