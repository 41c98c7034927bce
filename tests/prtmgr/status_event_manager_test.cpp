#include "prtmgr/bench.h"
#include "prtmgr/event_ids.h"

namespace ulvermon {
namespace {

using testing::ElementsAre;
using testing::IsEmpty;

Posted Power(int32_t state) { return {PHE_PORT_POWER, Numbers({state})}; }
Posted Device(int32_t state) { return {PHE_ID_DEVICE_STATE, Numbers({state})}; }

// The manager runs alone here: no port is open and no device check listens.
class StatusEvents : public testing::Test, protected Bench {
 protected:
  StatusEvents() : Bench(monitoring_status::kWhileLocked) {}

  void SetUp() override {
    ASSERT_EQ(Open(), prtmgr_result::kOk);
    Listen({PHE_PORT_POWER, PHE_ID_DEVICE_STATE, event_id::kPortSignal});
    ASSERT_TRUE(Manager().Start());
  }

  CStatusEventManager& Manager() { return Context().StatusEvents(); }

  void Report(uint32_t power) {
    Manager().PostStatus(status_input::kPowerState, {power});
    sim::Settle();
  }
};

TEST_F(StatusEvents, ALineThatStaysDownBecomesAPowerLossEachTime) {
  for (int round = 0; round < 2; ++round) {
    Report(3);
    Pass(5000);
    Report(3);  // does not start the time anew
    Pass(4999);
    EXPECT_THAT(log.Take(), ElementsAre(Power(3), Power(3)));
    Pass(1);
    EXPECT_THAT(log.Take(), ElementsAre(Power(2)));
    Report(0);
    EXPECT_THAT(log.Take(), ElementsAre(Power(0)));
  }
}

TEST_F(StatusEvents, ALineThatComesBackInThePortsOwnTimeDoesNot) {
  ASSERT_TRUE(port.SetNumberSetting(port_property::kTimeoutPowerOff, 20'000));
  Report(3);
  Pass(19'999);
  Report(0);
  Pass(30'000);
  EXPECT_THAT(log.Take(), ElementsAre(Power(3), Power(0)));
}

TEST_F(StatusEvents, APowerLossMakesTheDeviceNotReadyExceptDuringItsSetUp) {
  Report(2);
  Manager().PostNumber(PHE_ID_DEVICE_STATE, device_state::kIdentified);
  Report(2);
  EXPECT_THAT(log.Take(), ElementsAre(Power(2), Device(5), Device(3), Power(2)));
}

TEST_F(StatusEvents, InputsAreServedInOrderAndMalformedOnesDropped) {
  Manager().PostStatus(status_input::kPowerState, {7});
  Manager().PostStatus(status_input::kPowerState);
  Manager().PostStatus(status_input::kPortSignal, {1});
  Manager().PostStatus(status_input::kPortSignal, {1, 2});
  Manager().PostStatus(12345, {1});
  Manager().PostStatus(status_input::kNotReady);
  sim::Settle();
  EXPECT_THAT(log.Take(), ElementsAre(Power(-1), Posted{event_id::kPortSignal, Numbers({2})}, Device(5)));
}

TEST_F(StatusEvents, AStopForgetsAllAndWhatFollowsIsOnlyKept) {
  Report(3);
  log.Take();
  Manager().Stop();
  EXPECT_EQ(Read(PH_GET_PORT_POWER), std::nullopt);
  Manager().PostNumber(PHE_PORT_POWER, 1);
  ASSERT_TRUE(Manager().Start());
  Pass(20'000);
  EXPECT_EQ(Read(PH_GET_PORT_POWER), 1u);
  EXPECT_THAT(log.Take(), IsEmpty());
}

}  // namespace
}  // namespace ulvermon
