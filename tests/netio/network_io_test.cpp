/*
 * Tests the module's life cycle and its reaction to power notices. Initialize and Terminate count
 * users, and a background thread with a window receives the system's power messages and passes
 * them to the ports. A suspend makes a port give up the printer, and a resume takes it back only
 * if it was held. Several tests repeat under many seeds, because the faults they look for depend
 * on how threads interleave.
 */
#include "platform/power_window.h"
#include "port_fixture.h"
#include "sim/power_window.h"

namespace ulvermon::netio::port_test {
namespace {

namespace power = platform::power_event;
using platform::Delay;
using testing::Contains;
using testing::IsEmpty;

TEST(NetworkIoTest, CountsItsUsersAndOutlivesItsPorts) {
  OutsideLog::Install();
  CEthernetPort* port = nullptr;
  // Terminate without a matching Initialize does no harm and reports Success.
  EXPECT_EQ(Terminate(), Result::Success);
  EXPECT_EQ(CreateControl(nullptr, &port), Result::NotInitialized);

  ASSERT_EQ(Initialize(nullptr), Result::Success);
  ASSERT_EQ(Initialize(nullptr), Result::Success);
  EXPECT_EQ(CreateControl(nullptr, nullptr), Result::InvalidArgument);
  EXPECT_EQ(DeleteControl(nullptr), Result::InvalidArgument);
  // The first of two users leaves, so the module stays usable and a control can still be created.
  EXPECT_EQ(Terminate(), Result::Success);
  ASSERT_EQ(CreateControl(nullptr, &port), Result::Success);
  // The last user cannot leave while a port exists. The failed call must not use up the count, as
  // the Terminate after the deletion has to succeed.
  EXPECT_EQ(Terminate(), Result::Failure);
  EXPECT_EQ(DeleteControl(port), Result::Success);
  // A control that is already deleted gives Failure, unlike null, which gives InvalidArgument.
  EXPECT_EQ(DeleteControl(port), Result::Failure);

  EXPECT_EQ(OutsideLog::Loads(), 1);
  EXPECT_EQ(Terminate(), Result::Success);
  EXPECT_EQ(OutsideLog::Loads(), 0);
  EXPECT_EQ(sim::OpenHandles(), 0u);
  const auto lines = OutsideLog::Lines();
  // The order matters: the window is closed and destroyed, the thread ends, and only then does
  // Terminate return, so no thread is left running in a module about to go away.
  EXPECT_THAT(std::span(lines).last(4),
              testing::ElementsAre("Info,,,CSystemEventManager::WinMsg,WM_CLOSE",
                                   "Info,,,CSystemEventManager::WinMsg,WM_DESTROY",
                                   "Thread,,,CSystemEventManager::MsgThread,End", "<-,,0,Terminate"));
  EXPECT_EQ(CreateControl(nullptr, &port), Result::NotInitialized);
}

TEST(NetworkIoTest, NeedsItsThreadButNotItsWindow) {
  OutsideLog::Install();
  CEthernetPort* port = nullptr;
  sim::State<sim::Machine>().refuseThreads = true;
  sim::State<sim::Machine>().threadStartError = 12;
  // Without its thread the module must count as not initialised at all.
  EXPECT_EQ(Initialize(nullptr), Result::Failure);
  EXPECT_EQ(CreateControl(nullptr, &port), Result::NotInitialized);
  sim::State<sim::Machine>().refuseThreads = false;
  EXPECT_THAT(OutsideLog::Lines(), Contains("API,,,beginthreadex,ffffffff,c,CSystemEventManager::Create"));

  // A missing window class or window is logged, with error 8, but does not make Initialize fail.
  // In the last case two posts are refused and WM_CLOSE must still arrive, so Terminate has to try
  // again.
  const std::pair<sim::WindowFaults, std::string> cases[] = {
      {{.refuseClass = true}, "API,,,RegisterClassEx,0,8,CSystemEventManager::MsgThread"},
      {{.refuseWindow = true}, "API,,,CreateWindow,0,8,CSystemEventManager::MsgThread"},
      {{.refusePosts = 2}, "Info,,,CSystemEventManager::WinMsg,WM_CLOSE"},
  };
  for (const auto& [faults, line] : cases) {
    sim::State<sim::WindowFaults>() = faults;
    EXPECT_EQ(Initialize(nullptr), Result::Success);
    EXPECT_EQ(Terminate(), Result::Success);
    EXPECT_THAT(OutsideLog::Lines(), Contains(line));
  }
}

TEST(NetworkIoTest, TerminateEndsAThreadThatIsStillMakingItsWindow) {
  // Terminate follows at once, when there may be no window yet to receive a closing message. The
  // seeds vary how far the thread has got.
  for (uint64_t seed = 1; seed <= 30; ++seed) {
    sim::Restart(seed);
    ASSERT_EQ(Initialize(nullptr), Result::Success);
    ASSERT_EQ(Terminate(), Result::Success);
    ASSERT_THAT(sim::RunningThreads(), IsEmpty());
  }
}

TEST(NetworkIoTest, OneOfTwoOpensOfAnAddressSucceedsEvenDuringPowerNotices) {
  for (uint64_t seed = 1; seed <= 40; ++seed) {
    SCOPED_TRACE(seed);
    sim::Restart(seed);
    Shop shop;
    CEthernetPort* second = nullptr;
    ASSERT_EQ(CreateControl(nullptr, &second), Result::Success);
    // Gives the background thread time to make its window; otherwise the broadcasts below might
    // find no receiver instead of exactly one.
    sim::Settle();

    Meanwhile one([&] { return shop.port->Open(&shop.param, 1); });
    Meanwhile two([&] { return second->Open(&shop.param, 2); });
    for (uint64_t event : {power::kSuspend, power::kResumeSuspend}) EXPECT_EQ(sim::BroadcastPower(event), 1u);
    // Which port wins is left open, but exactly one may, since an address can be open only once in
    // the module.
    EXPECT_THAT((std::vector{one.Get(), two.Get()}), testing::UnorderedElementsAre(Result::Success, Result::Refused));

    (one.Get() == Result::Success ? shop.port : second)->Close();
    // Once the winner has closed, the address must be free again, and the loser must not be marked
    // by its refused attempt.
    EXPECT_EQ((one.Get() == Result::Success ? second : shop.port)->Open(&shop.param, 3), Result::Success);
    DeleteControl(second);
  }
}

using PowerTest = ShopTest;

TEST_F(PowerTest, SuspendReleasesThePrinterAndResumeTakesItAgain) {
  OpenAndLock();
  // A notice that is neither suspend nor resume is logged, 10 as a, and leaves the hold alone.
  sim::BroadcastPower(10);
  EXPECT_TRUE(printer.Holder());
  EXPECT_THAT(OutsideLog::Lines(), Contains("Info,,,CSystemEventManager::WinMsg,WM_POWERBROADCAST:a"));

  // Both suspend codes, 4 and 5, must release the printer, and each of the six resume codes must
  // take it back. The hold is checked straight after the resume broadcast, so it has to be
  // restored before the broadcast returns.
  const std::pair<uint64_t, uint64_t> rounds[] = {{4, 2}, {5, 3}, {4, 6}, {4, 7}, {5, 8}, {4, 18}};
  for (const auto& [suspend, resume] : rounds) {
    sim::BroadcastPower(suspend);
    Delay(kPoll);  // a poll does not take it back
    EXPECT_FALSE(printer.Holder()) << suspend;
    sim::BroadcastPower(resume);
    EXPECT_TRUE(printer.Holder()) << resume;
  }
  // The client sees none of this: the lock stays held throughout and no lock event is sent.
  EXPECT_EQ(Property(PORT_STATE_LOCK), kLockHeld);
  EXPECT_THAT(sink.Take(PORT_EVENT_LOCK_STATE), IsEmpty());
}

// The stream that the resume opens is as much ours as one that Lock opens: ended by the printer before any poll saw it
// up, it may still have taken data with it.
TEST_F(PowerTest, AStreamEndedSoonAfterTheResumeIsReportedAsAPrinterThatWasOff) {
  OpenAndLock();
  sim::BroadcastPower(power::kSuspend);
  Delay(kPoll);
  sim::BroadcastPower(power::kResumeSuspend);
  ASSERT_TRUE(printer.Holder());
  // Discards the statuses reported so far, so that the check below sees only what the reset
  // causes.
  sink.Take(PORT_EVENT_STATUS);
  printer.ResetStream();
  Delay(2 * kPoll);
  EXPECT_EQ(sink.Take(PORT_EVENT_STATUS), (Values{kStatusPoweredOff, kStatusOnline}));
  EXPECT_TRUE(printer.Holder());
}

TEST_F(PowerTest, ResumeDoesNotTakeAPrinterThatWasNotHeld) {
  Open();
  sim::BroadcastPower(power::kSuspend);
  sim::BroadcastPower(power::kResumeAutomatic);
  Delay(kPoll);
  // No stream was ever opened, neither by the resume nor by the poll after it.
  EXPECT_EQ(printer.Connections(), 0u);
}

}  // namespace
}  // namespace ulvermon::netio::port_test
