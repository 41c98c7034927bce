/*
 * Builds locks, conditions, events and one-time actions from plain fields and sim::Block, so a
 * wait here is a predicate over those fields and not a wait in the system. The operations that
 * wait or signal open a sim::Call or sim::Unwatched scope before they touch the fields, which have
 * no mutex of their own. Where one thread hands over to another, HappensBefore and HappensAfter
 * must name the same address.
 */
#include <algorithm>

#include "platform/condition.h"
#include "platform/event.h"
#include "platform/lock.h"
#include "platform/once.h"
#include "sim/scheduler.h"
#include "sim/sim.h"

namespace ulvermon::platform {

// A recursive lock: depth counts the owner's holds, and owner is null while depth is 0. Take and
// Give rely on the caller's sim::Call, and accept a count so that Condition::Wait can drop and
// restore all holds at once.
struct Lock::Native {
  void Take(uint32_t holds) {
    const sim::Task* self = &sim::CurrentTask();
    if (owner && owner != self)
      sim::Block(
          "a lock", [this] { return !owner; }, kInfinite);
    owner = self;
    depth += holds;
    sim::HappensAfter(this);
  }

  void Give(uint32_t holds) {
    if (owner != &sim::CurrentTask()) sim::Fatal(sim::CurrentTask().name + " releases a lock that it does not hold");
    sim::HappensBefore(this);
    depth -= holds;
    if (depth == 0) owner = nullptr;
  }

  const sim::Task* owner = nullptr;
  uint32_t depth = 0;
};

Lock::Lock() : native_(std::make_unique<Native>()) {}
Lock::~Lock() = default;

void Lock::Acquire() {
  sim::Call call;
  native_->Take(1);
}

bool Lock::TryAcquire() {
  sim::Call call;
  if (native_->owner && native_->owner != &sim::CurrentTask()) return false;
  native_->Take(1);
  return true;
}

void Lock::Release() {
  sim::Call call;
  native_->Give(1);
}

struct Condition::Native {
  uint64_t notices = 0;
};

Condition::Condition() : native_(std::make_unique<Native>()) {}
Condition::~Condition() = default;

void Condition::NotifyAll() {
  sim::Call call;
  ++native_->notices;
}

void Condition::Wait(Lock& lock, uint32_t ms) {
  sim::Call call;
  const uint32_t holds = lock.native_->depth;
  // Read before the lock is given up, so that a notice right after Give already ends the wait:
  // with seen at 4, one NotifyAll makes it 5. The result of Block is dropped, so the caller must
  // check its own state to tell a notice from a time-out.
  const uint64_t seen = native_->notices;
  lock.native_->Give(holds);
  sim::Block(
      "a condition", [&] { return native_->notices != seen; }, ms);
  lock.native_->Take(holds);
}

// As on Windows, setting an event ends the waits on it there and then: a reset that follows cannot take that back.
struct Event::Native {
  struct Waiter {
    std::optional<size_t>* outcome;
    size_t position;
  };

  // An automatic event is used up by the wait that takes it: of two waiters in Set's loop the
  // first gets an outcome and the second finds the event unset. A wait that has its outcome takes
  // nothing more.
  void Offer(const Waiter& waiter) {
    if (!set || waiter.outcome->has_value()) return;
    *waiter.outcome = waiter.position;
    if (mode == Mode::Automatic) set = false;
  }

  Mode mode;
  bool set;
  std::vector<Waiter> waiters;
};

Event::Event(Mode mode, bool set) : native_(new Native{mode, set, {}}) { sim::CountHandles(+1); }

Event::~Event() {
  sim::Unwatched unwatched;
  if (!native_->waiters.empty()) sim::Fatal(sim::CurrentTask().name + " destroys an event that is waited for");
  sim::CountHandles(-1);
}

void Event::Set() {
  sim::Call call;
  sim::HappensBefore(native_.get());
  native_->set = true;
  for (const auto& waiter : native_->waiters) native_->Offer(waiter);
}

void Event::Reset() {
  sim::Call call;
  native_->set = false;
}

bool Event::Wait(uint32_t ms) const { return WaitAny({this}, ms).has_value(); }

std::optional<size_t> WaitAny(std::initializer_list<const Event*> events, uint32_t ms) {
  sim::Call call;
  std::optional<size_t> outcome;
  // List order decides: with two automatic events set, the outcome is 0 and the second event stays
  // set.
  for (size_t position = 0; const Event* event : events) event->native().Offer({&outcome, position++});
  if (!outcome && ms != 0) {
    for (size_t position = 0; const Event* event : events) event->native().waiters.push_back({&outcome, position++});
    sim::Block(
        "an event", [&] { return outcome.has_value(); }, ms);
    for (const Event* event : events) {
      // The waiters point at a local variable, so they must go before the return, after a time-out
      // too.
      std::erase_if(event->native().waiters, [&](const auto& waiter) { return waiter.outcome == &outcome; });
    }
  }
  if (outcome) sim::HappensAfter(&events.begin()[*outcome]->native());
  return outcome;
}

namespace {

// What a Once's record points to here, once its action has started and once it has returned.
constexpr char kRunningMark = 'r';
constexpr char kDoneMark = 'd';  // distinct values, so that no build may fold the two into one address
void* Mark(const char& mark) { return const_cast<char*>(&mark); }

bool IsDone(const void* once, void* state) {
  if (state != Mark(kDoneMark)) return false;
  sim::HappensAfter(once);
  return true;
}

}  // namespace

// Done is seen without a switch, as the system sees it with one read: a done record is only ever looked at.
void Once::RunNative(void (*action)(void*), void* context) {
  {
    const sim::Unwatched unwatched;
    if (IsDone(this, state_)) return;
  }
  {
    sim::Call call;
    sim::Block(
        "a one-time action", [this] { return state_ != Mark(kRunningMark); }, kInfinite);
    if (IsDone(this, state_)) return;
    state_ = Mark(kRunningMark);
  }
  try {
    action(context);
  } catch (...) {
    const sim::Unwatched unwatched;
    // Null again, so that a task blocked on the running mark, or a later caller, can run the
    // action itself.
    state_ = nullptr;
    throw;
  }
  const sim::Unwatched unwatched;
  sim::HappensBefore(this);
  state_ = Mark(kDoneMark);
}

}  // namespace ulvermon::platform

// Only looks: unlike a wait, it leaves an automatic event set.
bool ulvermon::sim::Peek(const platform::Event& event) { return event.native().set; }
