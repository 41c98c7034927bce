#pragma once

#include <algorithm>
#include <string>
#include <string_view>

#include "fakes/wire.h"
#include "platform/lock.h"

namespace ulvermon::fakes {

// A far end with no mind of its own: it keeps what it is sent and says what the test tells it to.
class BufferWire final : public Wire {
 public:
  size_t Receive(ByteView bytes) override {
    platform::Locked locked(lock_);
    bytes = Slice(bytes, 0, room_);
    room_ -= bytes.size();
    heard_ += AsChars(bytes);
    return bytes.size();
  }

  Bytes Transmit(size_t most) override {
    platform::Locked locked(lock_);
    Bytes sent = ToBytes(Slice(AsBytes(toSay_), 0, most));
    toSay_.erase(0, sent.size());
    return sent;
  }

  // How many more bytes it takes.
  void SetRoom(size_t room) {
    platform::Locked locked(lock_);
    room_ = room;
  }

  void Say(std::string_view text) {
    platform::Locked locked(lock_);
    toSay_ += text;
  }

  std::string Heard() const {
    platform::Locked locked(lock_);
    return heard_;
  }

 private:
  mutable platform::Lock lock_;
  size_t room_ = SIZE_MAX;
  std::string heard_;
  std::string toSay_;
};

}  // namespace ulvermon::fakes
