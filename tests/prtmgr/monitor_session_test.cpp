#include "base/error_codes.h"
#include "platform/last_error.h"
#include "prtmgr/bench.h"

namespace ulvermon {
namespace {

using namespace monitoring_status;
using namespace prtmgr_result;
using testing::ElementsAre;
using testing::IsEmpty;

using Action = std::function<void()>;
void Act(void* action, uint32_t, const uint8_t*, size_t) { (*static_cast<Action*>(action))(); }

// Each run has a world of its own, and half of them cross the wrap of the tick count.
void ForManySeeds(const std::function<void()>& run) {
  const uint64_t first = sim::Seed() * 100;
  for (uint64_t seed = first; seed < first + 20; ++seed) {
    SCOPED_TRACE(seed);
    sim::Restart(seed, seed % 2 ? 1'000'000 : 0xFFFFFF00);
    run();
    EXPECT_THAT(sim::RunningThreads(), IsEmpty());
  }
}

void ExpectOffAndReadyForAJob(const Bench& bench) {
  EXPECT_FALSE(bench.port.open);
  EXPECT_FALSE(bench.port.IsLocked());
  EXPECT_EQ(bench.Read(PH_GET_DEVICE_STATE), device_state::kReady);
  EXPECT_EQ(bench.Read(PH_GET_PORT_POWER), 0u);
  EXPECT_EQ(bench.Read(PH_GET_ASB), 0u);
}

TEST(MonitorSession, WhileLockedMonitorsFromTheFirstLockToTheLastUnlock) {
  Bench bench(kWhileLocked);
  ASSERT_EQ(bench.Open(), kOk);
  ExpectOffAndReadyForAJob(bench);
  EXPECT_EQ(bench.Context().GetPortInfo().String(port_property::kDeviceName), fakes::sample_model::kName);
  EXPECT_EQ(PrtMgr_Unlock(bench.handle), kFailed);

  bench.Listen({PHE_ID_DEVICE_STATE});
  for (int round = 0; round < 2; ++round) {
    bench.log.Take();
    ASSERT_EQ(PrtMgr_Lock(bench.handle, 0), kOk);
    ASSERT_EQ(PrtMgr_Lock(bench.handle, 0), kOk);
    bench.Pass(20'000);
    EXPECT_FALSE(bench.Context().IsFirstCheck());
    // The job was told that the printer is ready, and only the check's findings may say otherwise.
    EXPECT_THAT(bench.log.Take(), ElementsAre(Posted{PHE_ID_DEVICE_STATE, Numbers({device_state::kIdentified})},
                                              Posted{PHE_ID_DEVICE_STATE, Numbers({device_state::kReady})}));
    EXPECT_EQ(PrtMgr_Unlock(bench.handle), kOk);
    EXPECT_TRUE(bench.port.open && bench.port.IsLocked());
    EXPECT_EQ(PrtMgr_Unlock(bench.handle), kOk);
    ExpectOffAndReadyForAJob(bench);
  }
}

TEST(MonitorSession, AnUnlockRightAfterTheLockReleasesThePrinter) {
  ForManySeeds([] {
    Bench bench(kWhileLocked);
    ASSERT_EQ(bench.Open(), kOk);
    ASSERT_EQ(PrtMgr_Lock(bench.handle, 0), kOk);
    EXPECT_EQ(PrtMgr_Unlock(bench.handle), kOk);
    bench.Pass(3000);  // the device check may hold a lock of its own
    ExpectOffAndReadyForAJob(bench);
  });
}

TEST(MonitorSession, AFailedLockSaysWhetherToRetryAndLeavesThePortClosed) {
  const struct {
    bool refuseOpen;
    PowerState power;
    uint32_t lockError, lastError, takesMs;
  } cases[] = {
      {true, PowerState::Ready, 0, error::kNotReady, 0},
      {false, PowerState::PowerOff, 0, error::kTimeout, 1000},
      {false, PowerState::Ready, error::kTimeout, error::kTimeout, 1000},  // another host holds the printer
      {false, PowerState::Ready, error::kAccessDenied, error::kNotReady, 1000},
  };
  Bench bench(kWhileLocked);
  ASSERT_EQ(bench.Open(), kOk);
  for (const auto& c : cases) {
    SCOPED_TRACE(&c - cases);
    bench.port.refuseOpen = c.refuseOpen;
    bench.port.power = c.power;
    bench.port.lockError = c.lockError;
    const uint64_t start = sim::Now();
    const PrtMgrResult result = PrtMgr_Lock(bench.handle, 60'000);
    EXPECT_EQ(platform::LastError(), c.lastError);
    EXPECT_EQ(result, kNotReady);
    EXPECT_EQ(sim::Now() - start, c.takesMs);
    ExpectOffAndReadyForAJob(bench);
  }
}

TEST(MonitorSession, OnDemandFetchesMissingInformationOnceThePrinterIsOn) {
  Bench bench(kOnDemand);
  bench.port.power = PowerState::PowerOff;
  ASSERT_EQ(bench.Open(), kOk);
  bench.Pass(7000);
  ExpectOffAndReadyForAJob(bench);
  bench.port.power = PowerState::Ready;
  bench.Pass(1999);
  EXPECT_FALSE(bench.port.open);
  bench.Pass(20'000);
  EXPECT_TRUE(bench.port.open);
  EXPECT_TRUE(bench.Context().GetPortInfo().String(port_property::kFontInformation));

  // The next handle finds it stored, and leaves the printer alone.
  ASSERT_EQ(PrtMgr_Close(bench.handle), kOk);
  ASSERT_EQ(bench.Open(), kOk);
  bench.Pass(3000);
  EXPECT_THAT(sim::RunningThreads(), IsEmpty());
}

TEST(MonitorSession, OnDemandStopsAtAPowerLossButNotUnderALock) {
  ForManySeeds([] {
    Bench bench(kOnDemand);
    ASSERT_EQ(bench.Open(), kOk);
    bench.Listen({PHE_ID_DEVICE_STATE});
    for (const bool locked : {true, false}) {
      bench.port.power = PowerState::Ready;
      ASSERT_EQ(PrtMgr_Lock(bench.handle, 0), kOk);
      bench.Pass(3500);
      if (!locked) {
        ASSERT_EQ(PrtMgr_Unlock(bench.handle), kOk);
      }
      EXPECT_TRUE(bench.port.open);

      bench.port.power = PowerState::PowerOff;
      bench.Pass(500);
      if (locked) {
        EXPECT_TRUE(bench.port.open);
        EXPECT_EQ(PrtMgr_Unlock(bench.handle), kOk);
      }
      ExpectOffAndReadyForAJob(bench);
      EXPECT_EQ(bench.log.Take().back().data, Numbers({device_state::kReady}));
    }
  });
}

// A power-on notice reports the printer off and at once on again, and the job's last unlock may fall between the two.
// The report of power that ends monitoring then also starts a device check, which can only wait for the port.
TEST(MonitorSession, NoDeviceStateOfACheckComesAfterOnDemandMonitoringStops) {
  ForManySeeds([] {
    Bench bench(kOnDemand);
    ASSERT_EQ(bench.Open(), kOk);
    ASSERT_EQ(PrtMgr_Lock(bench.handle, 0), kOk);
    bench.Pass(3500);
    bench.Listen({PHE_ID_DEVICE_STATE});

    bench.Context().StatusEvents().PostNumber(PHE_PORT_POWER, static_cast<uint32_t>(PowerState::PowerOff));
    ASSERT_EQ(PrtMgr_Unlock(bench.handle), kOk);
    bench.Pass(5000);
    ExpectOffAndReadyForAJob(bench);
    const std::vector<Posted> delivered = bench.log.Take();
    ASSERT_FALSE(delivered.empty());
    EXPECT_EQ(delivered.back().data, Numbers({device_state::kReady}));
  });
}

TEST(MonitorSession, TheLastUnlockMayComeFromACallback) {
  Bench bench(kOnDemand);
  ASSERT_EQ(bench.Open(), kOk);
  ASSERT_EQ(PrtMgr_Lock(bench.handle, 0), kOk);
  bench.Pass(3500);
  Action unlock = [&] { PrtMgr_Unlock(bench.handle); };
  ASSERT_EQ(PrtMgr_RegisterCallback(bench.handle, PHE_PORT_POWER, Act, &unlock), kOk);
  bench.port.power = PowerState::PowerOff;
  bench.Pass(100);
  ExpectOffAndReadyForAJob(bench);
}

TEST(MonitorSession, TheLastUnlockMayComeUnderALockThatACallbackWants) {
  Bench bench(kWhileLocked);
  ASSERT_EQ(bench.Open(), kOk);
  ASSERT_EQ(PrtMgr_Lock(bench.handle, 0), kOk);
  bench.Pass(3500);
  platform::Lock callersLock;
  Action takeLock = [&] { platform::Locked locked(callersLock); };
  ASSERT_EQ(PrtMgr_RegisterCallback(bench.handle, PHE_ID_DEVICE_STATE, Act, &takeLock), kOk);
  {
    platform::Locked locked(callersLock);
    EXPECT_EQ(PrtMgr_Unlock(bench.handle), kOk);
    EXPECT_FALSE(bench.port.IsLocked());
  }
  sim::Settle();
  ExpectOffAndReadyForAJob(bench);
}

TEST(MonitorSession, ACloseAtAnyMomentEndsEveryThreadAndReleasesThePrinter) {
  for (const uint32_t monitoring : {kWhileLocked, kAlways, kOnDemand}) {
    ForManySeeds([&] {
      Bench bench(monitoring);
      ASSERT_EQ(bench.Open(), kOk);
      platform::Thread user;
      ASSERT_TRUE(user.Start("user", [&] {
        while (!user.StopSignal().Wait(sim::Random(400))) {
          const bool locked = PrtMgr_Lock(bench.handle, 0) == kOk;
          bench.port.power = sim::Random(3) ? PowerState::Ready : PowerState::PowerOff;
          if (locked && !user.StopSignal().Wait(sim::Random(400))) PrtMgr_Unlock(bench.handle);
        }
      }));
      platform::Delay(sim::Random(4000));

      const uint64_t start = sim::Now();
      EXPECT_EQ(PrtMgr_Close(bench.handle), kOk);
      EXPECT_LE(sim::Now() - start, 10u);
      EXPECT_FALSE(bench.port.open);
      EXPECT_FALSE(bench.port.IsLocked());
    });
  }
}

}  // namespace
}  // namespace ulvermon
