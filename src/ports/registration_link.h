#pragma once

#include <optional>
#include <type_traits>

#include "platform/lock.h"

namespace ulvermon {

class CPortMonitor;

// What the port's registration thread may ask of its port. The two share it, and the thread never holds the port
// itself: a call into the service's library cannot be cancelled, so a close waits for the thread only so long, then
// cuts the link and lets the thread finish alone, after which the port may be destroyed.
class RegistrationLink {
 public:
  explicit RegistrationLink(const CPortMonitor& port) : port_(&port) {}

  // What `question` answers of the port; nothing once the link is cut.
  template <class Question>
  auto Ask(Question&& question) const -> std::optional<std::invoke_result_t<Question, const CPortMonitor&>> {
    platform::Locked locked(lock_);
    if (!port_) return std::nullopt;
    return question(*port_);
  }

  // When this returns, no question is being asked, and none will reach the port.
  void Cut() {
    platform::Locked locked(lock_);
    port_ = nullptr;
  }

 private:
  // Taken after the port's openLock_, and before every lock of the port's that a question takes.
  mutable platform::Lock lock_;
  const CPortMonitor* port_;
};

}  // namespace ulvermon
