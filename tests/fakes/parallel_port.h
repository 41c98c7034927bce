#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/monitor_table.h"
#include "fakes/wire.h"
#include "platform/lock.h"

namespace ulvermon::fakes {

// The system's port monitor below a parallel port. It also serves below a USB port, which only opens and closes it.
// Hand AttachSpooler its handle() as the port monitor's handle, and its Table(). Safe to call from any thread.
class ParallelPort {
 public:
  struct State {
    // The test's switches.
    bool refuseOpen = false;
    std::optional<uint32_t> refuseStart;        // the last error with which a document's start fails
    std::optional<uint8_t> status = 0x80;       // selected; nothing: the query fails
    std::optional<uint16_t> writeModes = 0x01;  // likewise
    bool negotiates = true;
    uint32_t overcount = 0;  // added to every count of bytes that it reports

    // What the host has done.
    int openPorts = 0;
    std::u16string portName;
    std::optional<uint32_t> jobId;  // between the start and the end of a document
    std::optional<CommTimeouts> timeouts;
    std::vector<std::pair<uint16_t, uint16_t>> negotiations;  // the read and write masks since the last status query
    std::vector<std::pair<uint16_t, uint16_t>> negotiationsBeforeStatus;
  };

  // With a null `farEnd`, bytes go nowhere.
  explicit ParallelPort(Wire* farEnd = nullptr) : farEnd_(farEnd) {}

  static MonitorTable Table();
  Handle handle() { return this; }

  State Snapshot() const {
    platform::Locked locked(lock_);
    return state_;
  }

  template <class Change>
  auto Update(Change change) {
    platform::Locked locked(lock_);
    return change(state_);
  }

 private:
  static ParallelPort& Of(Handle handle) { return *static_cast<ParallelPort*>(handle); }

  uint32_t Write(ByteView data);
  uint32_t Read(MutableByteView buffer);
  bool Control(uint32_t code, ByteView in, MutableByteView out, uint32_t& returned);

  Wire* const farEnd_;
  mutable platform::Lock lock_;
  State state_;
};

}  // namespace ulvermon::fakes
