// A QX port on real sockets, and its power window on the real desktop. Run it through scripts/in-test-network.

#include <gtest/gtest.h>
#include <windows.h>

#include <atomic>
#include <functional>
#include <random>

#include "fakes/network_printer.h"
#include "netio/network_io.h"
#include "platform/clock.h"

namespace ulvermon::netio {
namespace {

// Each test begins with a port that is online and locked: SetUp opens it, waits for the status
// event and takes the lock before the body runs. Events come back through OnEvent, which keeps the
// latest status in an atomic and gathers the received bytes under a lock, so they may arrive on
// another thread while the test polls with Eventually. TearDown deletes the port before it
// terminates the library, then checks that the power window is gone.
constexpr uint32_t kPatience = 20'000;

bool Eventually(const std::function<bool()>& done) {
  const Deadline deadline = platform::DeadlineIn(kPatience);
  while (!done()) {
    // The deadline is looked at only after done() has failed, so the condition is tried at least
    // once and one that already holds costs no delay.
    if (deadline.Reached(platform::Ticks())) return false;
    platform::Delay(10);
  }
  return true;
}

HWND FindPowerWindow() { return FindWindowW(L"EthernetIO Suspend/Resume Handler", nullptr); }

Bytes RandomJob(size_t size) {
  // A default-constructed generator has a fixed seed, so a job of a given size is the same in
  // every run and a failure can be repeated.
  std::minstd_rand random;
  Bytes job(size);
  for (uint8_t& byte : job) byte = static_cast<uint8_t>(random() >> 8);
  return job;
}

class NetworkPortTest : public testing::Test, IPortEventSink {
 protected:
  void SetUp() override {
    // A time-out that a busy machine does not run into.
    const _PORT_OPEN_PARAM param{.addressInfo = {{.address = fakes::kPrinterAddressText, .monitorTimeout = 5000}}};
    ASSERT_EQ(Initialize(nullptr), Result::Success);
    ASSERT_EQ(CreateControl(this, &port_), Result::Success);
    ASSERT_EQ(port_->Open(&param, 1), Result::Success);
    ASSERT_TRUE(Eventually([&] { return status_ == kStatusOnline; }));
    ASSERT_EQ(port_->Lock(), Result::Success);
  }

  void TearDown() override {
    // The pointer is still null when SetUp failed before CreateControl, and TearDown runs even
    // then.
    if (port_) DeleteControl(port_);
    EXPECT_EQ(Terminate(), Result::Success);
    EXPECT_EQ(FindPowerWindow(), nullptr);
  }

  uint32_t OnEvent(uint32_t code, uint32_t, const uint32_t* value, ByteView data) override {
    if (code == PORT_EVENT_STATUS) status_ = *value;
    platform::Locked locked(heardLock_);
    Append(heard_, data);
    return 0;
  }

  bool LastHeard(std::string_view text) {
    platform::Locked locked(heardLock_);
    // Comparing the end of all that was gathered lets the answer arrive in pieces, such as "pri"
    // in one event and "nted" in the next.
    return AsChars(heard_).ends_with(text);
  }

  void ExpectPrints(const Bytes& job) {
    uint32_t written = 0;
    EXPECT_EQ(port_->Send(kKindClient, kPatience, job, &written), Result::Success);
    EXPECT_EQ(written, job.size());
    EXPECT_TRUE(printer_.AwaitReceived(job.size(), kPatience));
    EXPECT_TRUE(printer_.TakeReceived() == job);
  }

  fakes::NetworkPrinter printer_;
  CEthernetPort* port_ = nullptr;
  std::atomic<uint32_t> status_ = kStatusPoweredOff;
  platform::Lock heardLock_;
  Bytes heard_;
};

TEST_F(NetworkPortTest, AJobArrivesByteForByteAndTheAnswerComesBack) {
  // The job below is about fifty times this capacity and needs about half a second at this rate,
  // well within kPatience.
  printer_.Change([](auto& settings) { settings.capacity = 10'000, settings.bytesPerSecond = 1'000'000; });
  ExpectPrints(RandomJob(500'003));
  ASSERT_TRUE(printer_.SendBack(AsBytes("printed")));
  EXPECT_TRUE(Eventually([&] { return LastHeard("printed"); }));
  EXPECT_EQ(port_->Unlock(), Result::Success);
  EXPECT_TRUE(Eventually([&] { return !printer_.Holder(); }));
}

TEST_F(NetworkPortTest, PowerBroadcastsReleaseAndRetakeThePrinter) {
  ASSERT_TRUE(Eventually([] { return FindPowerWindow() != nullptr; }));
  HWND window = FindPowerWindow();
  EXPECT_FALSE(IsWindowVisible(window));
  ASSERT_TRUE(printer_.Holder());

  SendMessageW(window, WM_POWERBROADCAST, PBT_APMSUSPEND, 0);
  EXPECT_TRUE(Eventually([&] { return !printer_.Holder(); }));
  EXPECT_EQ(printer_.Connections(), 1u);

  // SendMessageW returns only once the window has handled the message, so the checks that follow
  // do not poll: the port must have reconnected by then.
  SendMessageW(window, WM_POWERBROADCAST, PBT_APMRESUMEAUTOMATIC, 0);
  EXPECT_TRUE(printer_.Holder());
  EXPECT_EQ(printer_.Connections(), 2u);
  ExpectPrints(RandomJob(20'000));
}

}  // namespace
}  // namespace ulvermon::netio
