#pragma once

#include <memory>
#include <optional>
#include <type_traits>
#include <utility>

#include "platform/event.h"
#include "platform/lock.h"

namespace ulvermon {

class CPortMonitor;

// What the port's registration thread may ask of its port. The two share it, and the thread never holds the port
// itself: a call into the service's library or the spooler cannot be cancelled, so a close waits for the thread only
// so long, then cuts the link and lets the thread finish alone, after which the port may be destroyed.
//
// Only the port's own fields are read under the link's lock, so a cut never waits for a call that hangs. What the
// thread does with the answers is its own affair: it looks at the link again after each call that it cannot take
// back, and leaves undone what a cut overtook.
//
// A reopened port starts a new thread while the one that a close released may still be at work on the same device.
// The new link knows the link of the last thread released, and the new thread waits until that one has ended.
class RegistrationLink {
 public:
  RegistrationLink(const CPortMonitor& port, std::shared_ptr<const RegistrationLink> earlier)
      : port_(&port), earlier_(std::move(earlier)) {}

  // What `question` answers of the port; nothing once the link is cut. It runs under the link's lock, so it must
  // answer from what the port holds, without waiting on anyone.
  template <class Question>
  auto Ask(Question&& question) const -> std::optional<std::invoke_result_t<Question, const CPortMonitor&>> {
    platform::Locked locked(lock_);
    if (!port_) return std::nullopt;
    return question(*port_);
  }

  // For a question that may wait on someone else. `prepare` is asked as above and gives the question itself, which
  // holds copies of what it needs and is asked apart from the port and the lock. An answer that comes after the cut
  // is thrown away.
  template <class Prepare>
  auto AskApart(Prepare&& prepare) const {
    auto question = Ask(std::forward<Prepare>(prepare));
    using Answer = std::optional<std::invoke_result_t<decltype(*question)>>;
    if (!question) return Answer();
    auto answer = (*question)();
    return IsCut() ? Answer() : Answer(std::move(answer));
  }

  bool IsCut() const {
    platform::Locked locked(lock_);
    return port_ == nullptr;
  }

  // Whether the thread of the link that a close released before this one was made has ended.
  bool EarlierThreadGone() const {
    platform::Locked locked(lock_);
    if (earlier_ && earlier_->HasEnded()) earlier_.reset();
    return earlier_ == nullptr;
  }

  // The thread's last act; whatever it did before comes before a later thread's first.
  void MarkEnded() { ended_.Set(); }
  bool HasEnded() const { return ended_.IsSet(); }

  // When this returns, no question is being asked of the port, and none will reach it.
  void Cut() {
    platform::Locked locked(lock_);
    port_ = nullptr;
  }

 private:
  // Taken after the port's openLock_, and before every lock of the port's that a question takes.
  mutable platform::Lock lock_;
  const CPortMonitor* port_;
  mutable std::shared_ptr<const RegistrationLink> earlier_;  // until its thread has ended
  platform::Event ended_;
};

}  // namespace ulvermon
