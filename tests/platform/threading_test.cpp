/*
 * Pins down how events, locks, conditions, threads and one-time actions block and wake each other,
 * mostly by running a second thread against the test's own. Waits that must succeed get 60
 * seconds, so that a slow machine does not fail them; waits that must run out get 20 to 100
 * milliseconds.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <stdexcept>

#include "platform/condition.h"
#include "platform/last_error.h"
#include "platform/once.h"
#include "platform/thread.h"

namespace ulvermon::platform {
namespace {

TEST(Event, ManualStaysSetAndAutomaticEndsOneWait) {
  Event manual, automatic(Event::Mode::Automatic, true);
  EXPECT_FALSE(manual.IsSet());
  manual.Set();
  // Both events are set, and the first in the list is reported. The automatic one must stay set,
  // because it did not end this wait; it ends the next, which clears it, so the third wait times
  // out.
  EXPECT_EQ(WaitAny({&manual, &automatic}, 0), 0u);
  manual.Reset();
  EXPECT_EQ(WaitAny({&manual, &automatic}, 0), 1u);

  const uint32_t start = Ticks();
  EXPECT_EQ(WaitAny({&manual, &automatic}, 100), std::nullopt);
  EXPECT_GE(Ticks() - start, 80u);  // the real tick count moves in steps
}

TEST(Lock, IsRecursiveAndKeepsOtherThreadsOut) {
  Lock lock;
  // The attempt needs another thread, because the one that holds the lock would simply get it
  // again. Joining before the return makes it sound to read the result.
  const auto freeForOthers = [&] {
    bool taken = false;
    Thread other;
    EXPECT_TRUE(other.Start("other", [&] {
      taken = lock.TryAcquire();
      if (taken) lock.Release();
    }));
    other.Join();
    return taken;
  };
  {
    Locked outer(lock);
    { Locked inner(lock); }
    EXPECT_FALSE(freeForOthers());
  }
  EXPECT_TRUE(freeForOthers());
}

TEST(Condition, GivesUpEveryHoldWhileItWaits) {
  Lock lock;
  Condition changed;
  bool done = false;
  Thread other;
  // The wait has to give up both holds, or the other thread could not take the lock to set the
  // flag. Declared after the thread, the holds are also released before the thread object is
  // destroyed.
  Locked outer(lock), inner(lock);
  EXPECT_FALSE(changed.WaitFor(lock, 20, [&] { return done; }));
  ASSERT_TRUE(other.Start("other", [&] {
    Locked held(lock);
    done = true;
    changed.NotifyAll();
  }));
  EXPECT_TRUE(changed.WaitFor(lock, 60'000, [&] { return done; }));
}

TEST(Thread, RunsOneBodyAtATimeUntilStopped) {
  Thread thread;
  uint32_t id = 0;
  // The last error belongs to a thread: the 99 set inside the body must not show up here.
  SetLastErrorCode(7);
  ASSERT_TRUE(thread.Start("waiter", [&] {
    id = CurrentThreadId();
    SetLastErrorCode(99);
    thread.StopSignal().Wait();
  }));
  EXPECT_FALSE(thread.Start("second", [] {}));
  EXPECT_FALSE(thread.Join(20));
  thread.Stop();
  EXPECT_FALSE(thread.Running());
  EXPECT_NE(id, CurrentThreadId());
  EXPECT_NE(LastError(), 99u);

  ASSERT_TRUE(thread.Start("thrower", [] { throw std::runtime_error("contained"); }));
  // Starting again clears the stop signal that the earlier Stop had set.
  EXPECT_FALSE(thread.StopSignal().IsSet());
  EXPECT_TRUE(thread.Finished().Wait(60'000));
}

// What a released body uses is its own: here a share of two events, and the stop signal, which it keeps.
TEST(Thread, AReleasedThreadEndsAloneAndLeavesItsOwnerFree) {
  Thread thread;
  const auto answer = std::make_shared<Event>();
  const auto ended = std::make_shared<Event>();
  // The capture binds to the event itself, not to the thread object. After the release the owner
  // has a different, unset signal, and a body that asked the object again would see that one
  // instead of its own.
  ASSERT_TRUE(thread.Start("stuck", [&stop = thread.StopSignal(), answer, ended] {
    answer->Wait();
    if (stop.IsSet()) ended->Set();
  }));
  thread.RequestStop();
  EXPECT_FALSE(thread.Join(20));
  thread.Release();
  EXPECT_FALSE(thread.Running());
  EXPECT_FALSE(thread.StopSignal().IsSet());

  ASSERT_TRUE(thread.Start("next", [&thread] { thread.StopSignal().Wait(); }));
  thread.Stop();
  // Stopping the next thread has no effect on the released body, which still waits for its answer.
  EXPECT_FALSE(ended->IsSet());
  answer->Set();
  EXPECT_TRUE(ended->Wait(60'000));
}

TEST(Once, RunsOneActionAndHoldsBackTheOthersUntilItReturns) {
  Once once;
  Event started, release, secondReturned;
  int runs = 0;
  Thread first, second;
  ASSERT_TRUE(first.Start("first", [&] {
    once.Run([&] {
      ++runs;
      started.Set();
      release.Wait();
    });
  }));
  // The second caller starts only once the first is inside the action, so it is sure to meet a run
  // in progress.
  ASSERT_TRUE(started.Wait(60'000));
  ASSERT_TRUE(second.Start("second", [&] {
    once.Run([&] { ++runs; });
    secondReturned.Set();
  }));
  EXPECT_FALSE(secondReturned.Wait(100));
  release.Set();
  EXPECT_TRUE(secondReturned.Wait(60'000));
  // Both joins come before the plain counter is read.
  first.Join();
  second.Join();
  EXPECT_EQ(runs, 1);
}

TEST(Once, AnActionThatThrowsCountsAsNotRun) {
  Once once;
  // The exception reaches the caller and leaves the Once unused: the first call of the loop runs
  // its action, the second does not.
  EXPECT_THROW(once.Run([] { throw std::runtime_error("refused"); }), std::runtime_error);
  int runs = 0;
  for (int call = 0; call < 2; ++call) once.Run([&] { ++runs; });
  EXPECT_EQ(runs, 1);
}

// The letter makes each instance a type of its own, so that BuiltOnce keeps a separate object for
// each.
template <char name>
struct Noisy {
  ~Noisy() { std::fputc(name, stderr); }
};

// Each object and registration writes its mark when it goes; exit takes them in reverse.
[[noreturn]] void BuildAndRegisterInTurnsThenExit() {
  std::atexit([] { std::fputc('1', stderr); });
  BuiltOnce<Noisy<'2'>>();
  BuiltOnce<Noisy<'x'>, AtExit::Abandon>();  // never destroyed
  std::atexit([] { std::fputc('3', stderr); });
  BuiltOnce<Noisy<'4'>>();
  BuiltOnce<Noisy<'2'>>();  // already built: registers nothing again
  std::exit(0);
}

TEST(BuiltOnce, IsDestroyedAtExitInTurnWithTheOtherRegistrations) {
  // Registered in the order 1, 2, 3, 4, the marks come out as 4321. An x would betray the
  // abandoned object, a further 2 a double registration. The function runs in a child process,
  // whose error stream is matched.
  EXPECT_EXIT(BuildAndRegisterInTurnsThenExit(), testing::ExitedWithCode(0), "^4321$");
}

}  // namespace
}  // namespace ulvermon::platform
