/*
 * Runs the parallel port monitor on top of a fake port whose data goes to a buffer that plays the
 * printer. The fixture attaches the monitor to the fake's table; tests then open the port, change
 * the fake's behaviour through Update and look at the effect in Snapshot or in what the printer
 * heard.
 */
#include "fakes/parallel_port.h"

#include <cstddef>

#include "base/error_codes.h"
#include "fakes/buffer_wire.h"
#include "ports/port_monitor_lpt.h"
#include "ports/port_testing.h"
#include "sim/serial_device.h"
#include "sim/sim.h"

namespace ulvermon {
namespace {

using State = fakes::ParallelPort::State;
using testing::ElementsAre;
using testing::Pair;

class ParallelPort : public testing::Test {
 protected:
  ParallelPort() { Attach(port, u"LPT1:", below.handle(), below.Table()); }

  // The order matters: the fake port takes the address of the printer, and the monitor, declared
  // last, is destroyed first, while the port below and the listener still exist.
  fakes::BufferWire printer;
  fakes::ParallelPort below{&printer};
  PortListener listener;
  CPortMonitorLPT port;
};

TEST_F(ParallelPort, CarriesADocumentThroughTheMonitorBelowOnlyWhileOpen) {
  auto& timeouts = sim::State<sim::CommHandles>().timeouts[below.handle()];
  ASSERT_TRUE(RVD_OpenPort(port, u"LPT1:"));
  listener.ListenTo(port);
  EXPECT_EQ(timeouts.writeTotalConstant, 2000u);
  EXPECT_TRUE(port.StartDocPort(u"Till", 7, 1, nullptr));
  EXPECT_EQ(below.Snapshot().jobId, 7u);
  EXPECT_EQ(port.WriteWithTimeout(AsBytes("receipt"), 1000), Moved(7));
  EXPECT_TRUE(port.EndDocPort());
  EXPECT_EQ(below.Snapshot().jobId, std::nullopt);
  printer.Say("ok");
  // The port is read every 10 milliseconds, so 11 cover one full round.
  EXPECT_TRUE(sim::RunUntil([&] { return listener.Data() == "ok"; }, 11));

  RVD_ClosePort(port);
  EXPECT_EQ(below.Snapshot().openPorts, 0);
  // Once closed, the port answers by itself: the late text is missing from what the printer heard.
  EXPECT_EQ(port.Write(AsBytes("late"), 0), PortIoResult{error::kInvalidHandle});
  EXPECT_FALSE(port.StartDocPort(u"Till", 8, 1, nullptr));
  EXPECT_EQ(port.GetPowerState(), PowerState::PowerOff);
  EXPECT_EQ(printer.Heard(), "receipt");
}

TEST_F(ParallelPort, BelievesNoCountBeyondWhatItOffered) {
  // Makes the port below claim far more bytes than it was offered. The monitor has to cap the
  // count at 16, or a caller that advances by it would leave its buffer.
  below.Update([](State& state) { state.overcount = 100'000; });
  ASSERT_TRUE(port.Open(u"LPT1:"));
  Bytes buffer(16);
  EXPECT_EQ(port.Write(buffer, 0), Moved(16));
  EXPECT_EQ(port.Read(buffer), Moved(16));
}

TEST_F(ParallelPort, ReadsThePowerStateFromTheStatusByte) {
  ASSERT_TRUE(port.Open(u"LPT1:"));
  // The value 0x18 differs from 0x08 in a single bit, yet it means off rather than offline. A
  // status that cannot be read counts as off too.
  const std::pair<std::optional<uint8_t>, PowerState> cases[] = {
      {0x84, PowerState::Ready},   {0x08, PowerState::Offline},  {0x20, PowerState::Offline},
      {0x40, PowerState::Offline}, {0x18, PowerState::PowerOff}, {std::nullopt, PowerState::PowerOff},
  };
  for (const auto& each : cases) {
    below.Update([&](State& state) { state.status = each.first; });
    // The plus turns the byte into an int, so that it prints as a number and not as a character.
    EXPECT_EQ(port.GetPowerState(), each.second) << +each.first.value_or(0);
  }
}

TEST_F(ParallelPort, NegotiatesWithThePortsWriteModeBeforeEachQuery) {
  // The expected mode matches the low two bits of the port's write modes: 0x0106 gives 2 and 3
  // gives 3. Where neither bit is set, as in 0x0100, or the port names no modes, it is 1.
  const std::pair<std::optional<uint16_t>, uint16_t> cases[] = {{0x0106, 2}, {0x0100, 1}, {3, 3}, {std::nullopt, 1}};
  for (const auto& each : cases) {
    // Each case starts from a fresh open, so that modes noted at an earlier one cannot carry over.
    port.Close();
    below.Update([&](State& state) { state.writeModes = each.first; });
    ASSERT_TRUE(port.Open(u"LPT1:"));
    port.GetPowerState();
    EXPECT_THAT(below.Snapshot().negotiationsBeforeStatus, ElementsAre(Pair(0, each.second), Pair(4, each.second)));
  }
  below.Update([](State& state) { state.negotiates = false; });
  EXPECT_EQ(port.GetPowerState(), PowerState::Ready);
  // After the first refusal the second negotiation is not tried, and the status is read all the
  // same.
  EXPECT_THAT(below.Snapshot().negotiationsBeforeStatus, ElementsAre(Pair(0, 1)));
}

TEST_F(ParallelPort, CallsNothingBeyondTheEndOfAShortTable) {
  MonitorTable table = below.Table();
  table.cbSize = offsetof(MonitorTable, pfnOpenPort);
  Attach(port, u"LPT1:", below.handle(), table);
  EXPECT_FALSE(port.Open(u"LPT1:"));

  // Now the table reaches just past the opening entries. Opening works, and the later operations
  // have to fail by themselves although the copy still holds their pointers.
  table.cbSize = offsetof(MonitorTable, pfnStartDocPort);
  Attach(port, u"LPT1:", below.handle(), table);
  ASSERT_TRUE(port.Open(u"LPT1:"));
  Bytes buffer(4);
  EXPECT_FALSE(port.StartDocPort(u"Till", 7, 1, nullptr));
  EXPECT_FALSE(port.EndDocPort());
  EXPECT_EQ(port.Write(buffer, 0), PortIoResult{error::kInvalidHandle});
  EXPECT_EQ(port.Read(buffer), PortIoResult{error::kInvalidHandle});
  EXPECT_EQ(port.GetPowerState(), PowerState::PowerOff);
}

}  // namespace
}  // namespace ulvermon
