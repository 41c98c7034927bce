/*
 * Checks what the base port monitor adds around the device calls of a derived port: counting opens
 * and locks, polling for data and power on two threads, writing in pieces under a time limit, and
 * telling listeners. The scripted port counts the device calls and answers from fields that a test
 * can replace. Clock and threads belong to the simulation, which is why counts and times can be
 * checked so closely.
 */
#include <atomic>
#include <functional>

#include "base/error_codes.h"
#include "fakes/log_reader.h"
#include "platform/clock.h"
#include "ports/port_testing.h"
#include "sim/sim.h"

namespace ulvermon {
namespace {

using platform::Delay;
using testing::ElementsAre;
using testing::IsEmpty;

class ScriptedPort final : public CPortMonitor {
 public:
  // The port's threads call the overrides and use the fields of this class, so they have to end
  // here. By the time the base destructor runs, both are gone.
  ~ScriptedPort() override { Shutdown(); }

  bool Open(const std::u16string&) override { return open = !refuse; }
  // The comma operator yields its right side: the flag is cleared first, then true is returned.
  // The overrides below count a call and answer it in the same way.
  bool Close() override { return open = false, true; }
  uint32_t Lock(uint32_t) override { return ++locks, lockResult; }
  uint32_t Unlock() override { return ++unlocks, 0; }
  PortIoResult Write(ByteView data, uint32_t) override { return ++writes, write(data); }
  PortIoResult Read(MutableByteView buffer) override { return ++reads, read(buffer); }
  PowerState GetPowerState() override { return ++powerReadings, power; }

  bool refuse = false;
  bool open = false;
  uint32_t lockResult = 0;
  int locks = 0;
  int unlocks = 0;
  // Atomic, because the port's threads raise the count while the test reads it.
  std::atomic<int> writes = 0;
  std::function<PortIoResult(ByteView)> write = [](ByteView) { return Moved(0); };
  std::atomic<int> reads = 0;
  std::function<PortIoResult(MutableByteView)> read = [](MutableByteView) { return Moved(0); };
  std::atomic<int> powerReadings = 0;
  std::atomic<PowerState> power = PowerState::Ready;
};

TEST(PortMonitor, OnlyTheFirstOpenAndTheLastCloseReachTheDevice) {
  ScriptedPort port;
  EXPECT_TRUE(RVD_ClosePort(port));  // unmatched, and of no consequence
  port.refuse = true;
  // The percent sign in the name shows that it is not taken for a format: the log lines below
  // repeat it unchanged.
  EXPECT_FALSE(RVD_OpenPort(port, u"COM%s:"));
  port.refuse = false;
  // A name of 260 characters is refused, and like the refused device it leaves no thread behind.
  EXPECT_FALSE(RVD_OpenPort(port, std::u16string(260, u'C')));
  EXPECT_THAT(sim::RunningThreads(), IsEmpty());

  ASSERT_TRUE(RVD_OpenPort(port, u"COM%s:"));
  // This open only raises the count. There are still two threads for both opens, and the first
  // close leaves them and the device alone.
  ASSERT_TRUE(RVD_OpenPort(port, u"COM%s:"));
  RVD_ClosePort(port);
  EXPECT_TRUE(port.open);
  EXPECT_EQ(sim::RunningThreads().size(), 2u);
  // The device name is the port name without its final colon.
  EXPECT_EQ(port.GetDeviceName(), u"COM%s");
  RVD_ClosePort(port);
  EXPECT_FALSE(port.open);
  EXPECT_EQ(port.LastPowerState(), PowerState::Closed);
  EXPECT_THAT(fakes::LoggedMessages(),
              testing::IsSupersetOf({"->,,,RVD_OpenPort,COM%s:", "<-,,00000000,RVD_OpenPort,COM%s:",
                                     "<-,,00000001,RVD_OpenPort,COM%s:", "<-,,00000000,RVD_OpenPort,COM%s:,OpenCount,1",
                                     "->,,,RVD_ClosePort,COM%s:", "<-,,00000001,RVD_ClosePort,COM%s:,OpenCount,1",
                                     "<-,,00000001,RVD_ClosePort,COM%s:"}));
}

TEST(PortMonitor, ReadsEveryTenMillisecondsAndLooksAtThePowerEveryHundred) {
  PortListener listener;
  ScriptedPort port;
  std::vector<size_t> offered;
  // Runs on the reading thread. The vector has no lock, so the test looks at it only after the
  // close has ended that thread.
  port.read = [&](MutableByteView buffer) {
    offered.push_back(buffer.size());
    if (offered.size() != 1) return Moved(0);
    for (size_t i = 0; i < 25; ++i) buffer[i] = static_cast<uint8_t>('a' + i);
    return Moved(25);
  };
  ASSERT_TRUE(RVD_OpenPort(port, u"COM1:"));
  listener.ListenTo(port);
  Delay(1000);
  EXPECT_NEAR(port.reads, 100, 1);
  // One reading comes with the opening, and ten more follow in 1000 milliseconds.
  EXPECT_NEAR(port.powerReadings, 1 + 10, 1);
  RVD_ClosePort(port);

  EXPECT_THAT(offered, testing::Each(1024u));
  EXPECT_EQ(listener.Data(), "abcdefghijklmnopqrstuvwxy");
  // The log shows the first 20 bytes, 61 to 74, while the listener gets all 25.
  EXPECT_TRUE(fakes::WasLogged("Read : 61 62 63 64 65 66 67 68 69 6a 6b 6c 6d 6e 6f 70 71 72 73 74"));
  EXPECT_FALSE(fakes::WasLogged("Read : 61 62 63 64 65 66 67 68 69 6a 6b 6c 6d 6e 6f 70 71 72 73 74 75"));
}

TEST(PortMonitor, StaysOpenWithoutItsThreads) {
  ScriptedPort port;
  port.write = [](ByteView data) { return Moved(static_cast<uint32_t>(data.size())); };
  // With threads refused, the open still succeeds and nothing is polled, but a write works because
  // it runs on its caller's thread.
  sim::State<sim::Machine>().refuseThreads = true;
  EXPECT_TRUE(RVD_OpenPort(port, u"COM1:"));
  sim::State<sim::Machine>().refuseThreads = false;
  EXPECT_TRUE(port.open);
  EXPECT_THAT(sim::RunningThreads(), IsEmpty());
  EXPECT_EQ(port.WriteWithTimeout(AsBytes("receipt"), 1000), Moved(7));
  RVD_ClosePort(port);
  EXPECT_FALSE(port.open);
}

TEST(PortMonitor, NoThreadOutlivesACloseHoweverSoon) {
  for (uint64_t seed = 1; seed <= 30; ++seed) {
    // Each seed begins a new simulation, which gives the threads another chance to run in a
    // different order.
    sim::Restart(seed);
    ScriptedPort port;
    ASSERT_TRUE(RVD_OpenPort(port, u"COM1:"));
    RVD_ClosePort(port);
    EXPECT_THAT(sim::RunningThreads(), IsEmpty());
    // No simulated time has passed, so the close wakes the threads instead of waiting for their
    // next round.
    EXPECT_EQ(sim::Now(), 0u);
  }
}

TEST(PortMonitor, TellsOnlyChangesOfThePowerStateAndForgetsItsCallbacksOnClose) {
  PortListener listener;
  ScriptedPort port;
  ASSERT_TRUE(RVD_OpenPort(port, u"COM1:"));
  listener.ListenTo(port);
  EXPECT_TRUE(port.ReadySignal().IsSet());
  // Places the change halfway between the power readings at 500 and 600. At 599 nobody has been
  // told yet; the following reading finds the port offline and clears the ready signal.
  Delay(550);
  port.power = PowerState::Offline;
  Delay(49);
  EXPECT_THAT(listener.States(), IsEmpty());
  Delay(500);
  EXPECT_FALSE(port.ReadySignal().IsSet());

  RVD_ClosePort(port);
  ASSERT_TRUE(RVD_OpenPort(port, u"COM1:"));
  // The reopened port notices this change, but the listener hears nothing of it, because the close
  // dropped its callbacks.
  port.power = PowerState::Ready;
  Delay(500);
  EXPECT_EQ(port.LastPowerState(), PowerState::Ready);
  EXPECT_THAT(listener.States(), ElementsAre(PowerState::Offline));
}

TEST(PortMonitor, WritesInPiecesAndBelievesNoCountBeyondTheData) {
  ScriptedPort port;
  std::vector<size_t> offered;
  port.write = [&](ByteView data) {
    offered.push_back(data.size());
    // A count wins over the error that comes with it. Of 24 bytes the first call takes 22; the
    // second is offered 2, claims 22 and is credited with 2. With a limit of zero, as in the first
    // write below, the device is not called at all.
    return PortIoResult{error::kNotReady, 22};
  };
  EXPECT_EQ(port.WriteWithTimeout(Bytes(24, 0xAB), 0), Moved(0));
  EXPECT_EQ(port.WriteWithTimeout(Bytes(24, 0xAB), 1000), Moved(24));
  EXPECT_THAT(offered, ElementsAre(24, 2));
  EXPECT_THAT(fakes::LoggedMessages(),
              ElementsAre("Write : ab ab ab ab ab ab ab ab ab ab ab ab ab ab ab ab ab ab ab ab", "Write : ab ab"));
}

TEST(PortMonitor, AWriteWithoutProgressPausesAndTimesOutAcrossTheTickWrap) {
  // The tick count starts 256 milliseconds before it wraps, so the limit has to be measured as a
  // difference and not against an end time.
  sim::Restart(1, 0xFFFFFF00);
  ScriptedPort port;
  port.write = [](ByteView) { return PortIoResult{error::kInvalidHandle}; };
  // The device's own error is returned when time runs out. A pause of 10 milliseconds after each
  // fruitless attempt makes 100 attempts in 1000.
  EXPECT_EQ(port.WriteWithTimeout(AsBytes("abc"), 1000), PortIoResult{error::kInvalidHandle});
  EXPECT_EQ(sim::Now(), 1000u);
  EXPECT_EQ(port.writes, 100);
  EXPECT_FALSE(port.IsWriteBusy());
}

TEST(PortMonitor, ACancelledWriteStaysCancelledWhenTheNextBeginsAtOnce) {
  ScriptedPort port;
  std::string sent;
  port.write = [&](ByteView data) {
    // Every byte takes 100 milliseconds, so at 150 the first is sent and the second is under way.
    Delay(100);
    sent += static_cast<char>(data[0]);
    return Moved(1);
  };
  PortIoResult first;
  platform::Thread sender;
  ASSERT_TRUE(sender.Start("sender", [&] { first = port.WriteWithTimeout(AsBytes("abcdef"), kInfinite); }));
  Delay(150);
  // A second write is turned away while one is running, without waiting out its own limit:
  // otherwise more of the first text would have been sent.
  EXPECT_EQ(port.WriteWithTimeout(AsBytes("!"), 1000), PortIoResult{error::kTimeout});
  port.CancelWrite();
  EXPECT_EQ(port.WriteWithTimeout(AsBytes("XYZ"), 1000), Moved(3));
  sender.Join();
  // The byte under way at the cancellation still counts. The write that follows must not revive
  // the first, whose remaining letters stay unsent.
  EXPECT_EQ(first, Moved(2));
  EXPECT_EQ(sent, "abXYZ");
}

TEST(PortMonitor, ThePortLockCountsAndItsLastReleaseCancelsAWrite) {
  ScriptedPort port;
  port.lockResult = error::kTimeout;
  EXPECT_EQ(port.AcquirePortLock(0), error::kTimeout);
  port.lockResult = 0;
  EXPECT_EQ(port.AcquirePortLock(0), 0u);
  EXPECT_EQ(port.AcquirePortLock(0), 0u);
  // Two calls reached the device: the refused one, which did not count as held, and the first
  // success. The third acquisition only raised the count.
  EXPECT_EQ(port.locks, 2);

  platform::Thread sender;
  ASSERT_TRUE(sender.Start("sender", [&] { port.WriteWithTimeout(AsBytes("a"), kInfinite); }));
  Delay(50);
  port.ReleasePortLock();
  EXPECT_FALSE(sender.Join(50));
  EXPECT_EQ(port.unlocks, 0);
  // The last release unlocks the device and cancels the endless write, which notices after its
  // pause of 10 milliseconds at most.
  port.ReleasePortLock();
  EXPECT_TRUE(sender.Join(11));
  // A release without a hold still reaches the device, but the count stays at zero instead of
  // wrapping.
  port.ReleasePortLock();
  EXPECT_EQ(port.unlocks, 2);
  EXPECT_EQ(port.PortLockCount(), 0u);
}

TEST(PortMonitor, AttachesAsTheSpoolerAndKeepsNoHandle) {
  CPortMonitor port;
  const MonitorTable below{};
  // Clients are now denied full access, so attaching can succeed only under the spooler's
  // identity. The first attempt fails because the printer does not exist yet.
  fakes::Spooler().DenyClientsFullAccess();
  EXPECT_FALSE(port.AttachSpooler(nullptr, nullptr, u"Till", &below));
  fakes::Spooler().AddPrinter();
  EXPECT_TRUE(port.AttachSpooler(nullptr, nullptr, u"Till", &below));
  EXPECT_EQ(fakes::Spooler().OpenHandles(), 0u);
  EXPECT_EQ(fakes::Spooler().UnbalancedReverts(), 0);
}

}  // namespace
}  // namespace ulvermon
