#include "prtmgr/callback_registry.h"

#include <gmock/gmock.h>

#include <atomic>

#include "platform/clock.h"
#include "platform/thread.h"
#include "prtmgr/event_log.h"
#include "sim/sim.h"

namespace ulvermon {
namespace {

using namespace callback_mode;
using testing::ElementsAre;
using testing::IsEmpty;

constexpr uint64_t kHandle = 7;
constexpr uint32_t kEvent = PHE_PORT_POWER;

using Action = std::function<void()>;
void Act(void* action, uint32_t, const uint8_t*, size_t) { (*static_cast<Action*>(action))(); }

TEST(CallbackRegistry, DeliversOnceToWhoeverWantsTheEventOnThatHandle) {
  CCallbackRegistry registry;
  EventLog log, otherHandle;
  EXPECT_EQ(registry.Register(kHandle, kEvent, nullptr, &log), prtmgr_result::kBadArgument);
  for (const uint32_t id : {1, 1, 2}) registry.Register(kHandle, id, EventLog::Callback, &log);
  registry.Register(kHandle + 1, 1, EventLog::Callback, &otherHandle);
  registry.Unregister(kHandle, 2, EventLog::Callback, &log);
  EXPECT_EQ(registry.Unregister(kHandle, 1, EventLog::Callback, &otherHandle), prtmgr_result::kOk);

  for (const uint32_t id : {1, 2, 3}) registry.Notify(id, Bytes{9}, kHandle);
  EXPECT_THAT(log.Take(), ElementsAre(Posted{1, {9}}));
  EXPECT_THAT(otherHandle.Take(), IsEmpty());
}

TEST(CallbackRegistry, AModeKeepsAnExchangesAnswersFromOthers) {
  const struct {
    std::vector<uint32_t> modes;
    uint32_t flags, id;
    bool delivered;
  } cases[] = {
      {{kDeviceCheck}, 0, PHE_PORT_POWER, false},
      {{kDeviceCheck}, 0, PHE_ID_DEVICE_STATE, true},
      {{kDeviceCheck}, 0, PHE_ID_OFFLINE_STATE, true},
      {{kDeviceCheck}, kDeviceCheck, 0x50011, true},
      {{kDeviceCheck, kPageWait}, kPageWait, 0x50016, false},
      {{kDeviceCheck, kPageWait, Clear(kDeviceCheck)}, kPageWait, 0x50016, true},
      {{kDeviceCheck, kPageWait, Clear(kDeviceCheck)}, kJobCompletion, 0x50016, false},
      {{kDeviceCheck, kPageWait, 0}, 0, 0x50016, true},
      {{kPrinterCheck}, 0, 0x50111, false},
      {{kPrinterCheck}, kPrinterCheck, 0x50111, true},
      {{kPrinterCheck}, kPrinterCheck, 0x50016, false},
      {{kJobCompletion}, 0, PHE_DATA_ASB, true},
      {{Clear(kDeviceCheck)}, 0, 0x50016, true},
  };
  for (const auto& c : cases) {
    CCallbackRegistry registry;
    EventLog log;
    registry.RegisterWithFlags(kHandle, c.id, EventLog::Callback, &log, c.flags);
    for (const uint32_t mode : c.modes) registry.SetMode(kHandle, mode);
    registry.Notify(c.id, {}, kHandle);
    EXPECT_EQ(log.Take().size(), c.delivered) << "case " << &c - cases;
  }
}

TEST(CallbackRegistry, CallbacksRunSideBySideOrElseOneAfterAnother) {
  CCallbackRegistry registry;
  Action slow = [] { platform::Delay(100); };
  Action failing = [] {
    platform::Delay(100);
    throw std::bad_alloc();
  };
  for (Action* action : {&failing, &slow}) registry.Register(kHandle, kEvent, Act, action);

  registry.Notify(kEvent, {}, kHandle);
  EXPECT_EQ(sim::Now(), 100u);
  sim::State<sim::Machine>().refuseThreads = true;
  registry.Notify(kEvent, {}, kHandle);
  EXPECT_EQ(sim::Now(), 300u);
}

TEST(CallbackRegistry, AContextIsNeverTouchedAfterItsUnregistering) {
  int callsSeen = 0;
  for (uint64_t seed = 1; seed <= 100; ++seed) {
    sim::Restart(seed);
    CCallbackRegistry registry;
    std::atomic<bool> registered = true;
    Action bystander = [] {};
    Action watched = [&] {
      platform::Delay(seed % 2);
      EXPECT_TRUE(registered) << "seed " << seed;
      ++callsSeen;
    };
    for (Action* action : {&watched, &bystander}) registry.Register(kHandle, kEvent, Act, action);

    platform::Thread deliverer;
    ASSERT_TRUE(deliverer.Start("deliverer", [&] { registry.Notify(kEvent, {}, kHandle); }));
    for (uint32_t turns = sim::Random(40); turns > 0; --turns) deliverer.Running();
    registry.Unregister(kHandle, kEvent, Act, &watched);
    registered = false;
  }
  EXPECT_GT(callsSeen, 0);
  EXPECT_LT(callsSeen, 100);
}

TEST(CallbackRegistry, CallbacksMayUnregisterThemselvesAndEachOther) {
  CCallbackRegistry registry;
  std::atomic<int> calls = 0;
  Action first, second;
  first = second = [&] {
    platform::Delay(1);  // until both are under way
    for (Action* action : {&first, &second}) registry.Unregister(kHandle, kEvent, Act, action);
    ++calls;
  };
  for (Action* action : {&first, &second}) registry.Register(kHandle, kEvent, Act, action);
  registry.Notify(kEvent, {}, kHandle);
  registry.Notify(kEvent, {}, kHandle);
  EXPECT_EQ(calls, 2);
}

}  // namespace
}  // namespace ulvermon
