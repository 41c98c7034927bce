#pragma once

#include <gmock/gmock.h>

#include <functional>
#include <string_view>

#include "base/error_codes.h"
#include "fakes/log_reader.h"
#include "fakes/port_monitor.h"
#include "fakes/spooler.h"
#include "monitor/entry_points.h"
#include "platform/clock.h"
#include "platform/last_error.h"
#include "platform/thread.h"
#include "sim/sim.h"

namespace ulvermon {

using fakes::PortCall;
using fakes::Spooler;
using fakes::WasLogged;
using platform::JobCommand;
using testing::ElementsAre;
using testing::IsEmpty;

// One of the spooler's other threads, making one call.
class Caller {
 public:
  explicit Caller(std::function<bool()> call) {
    EXPECT_TRUE(thread_.Start("spooler", [this, call] {
      result_ = call();
      error_ = platform::LastError();
    }));
  }

  bool Waiting() const { return thread_.Running(); }
  bool Result() { return thread_.Join() && result_; }
  // The last error of a call that failed; 0 for one that did not.
  uint32_t Error() { return Result() ? 0 : error_; }

 private:
  bool result_ = false;
  uint32_t error_ = 0;
  platform::Thread thread_;
};

// The printer "Till" on the port WLNPRT001, driven through the monitor's table as the spooler would. Every test must
// leave the port below and the spooler as it found them.
class MonitorTest : public testing::Test {
 protected:
  MonitorTest() { Spooler().AddPrinter(); }

  ~MonitorTest() override {
    if (port_ != nullptr) Close();
    EXPECT_FALSE(below_.IsOpen());
    EXPECT_EQ(below_.LocksHeld(), 0);
    EXPECT_THAT(below_.Registrations(), IsEmpty());
    EXPECT_EQ(Spooler().OpenHandles(), 0U);
    EXPECT_EQ(Spooler().UnbalancedReverts(), 0);
  }

  bool TryOpen(const char16_t* portName = u"WLNPRT001") {
    return table_.pfnOpenPortEx(nullptr, below_.MonitorHandle(), portName, u"Till", &port_, below_.Table());
  }

  void Open() {
    ASSERT_TRUE(TryOpen());
    below_.TakeCalls();
  }

  bool Close() { return table_.pfnClosePort(port_); }

  bool Start(uint32_t jobId) {
    if (!Spooler().JobStatus(jobId)) Spooler().PutJob(jobId);
    const DocInfo1 info{u"Receipt", nullptr, u"RAW"};
    return table_.pfnStartDocPort(port_, u"Till", jobId, 1, &info);
  }

  bool Write(std::string_view data) {
    uint32_t written = 0;
    const bool done = table_.pfnWritePort(port_, AsBytes(data).data(), static_cast<uint32_t>(data.size()), &written);
    EXPECT_EQ(written, done ? data.size() : 0);
    return done;
  }

  bool End() { return table_.pfnEndDocPort(port_); }

  void Print(uint32_t jobId, std::string_view data = "receipt") { ASSERT_TRUE(Start(jobId) && Write(data) && End()); }

  // Leaves the job as the ending job of a printer that has stalled.
  void PrintAndStall(uint32_t jobId, std::string_view data = "receipt") {
    below_.Stall();
    Print(jobId, data);
    sim::Settle();
    below_.TakeCalls();
  }

  static void Pass(uint32_t ms) {
    platform::Delay(ms);
    sim::Settle();
  }

  static void RefuseThreads(bool on) {
    const sim::Unwatched unwatched;
    sim::State<sim::Machine>().refuseThreads = on;
  }

  static uint32_t ErrorOf(bool result) { return result ? 0 : platform::LastError(); }
  static uint32_t Status() { return Spooler().Printer().status; }
  std::string Paper() const { return std::string(AsChars(below_.Paper())); }

  const MonitorTable& table_ = *InitializeMonitor();
  fakes::FakePortMonitor below_;
  Handle port_ = nullptr;
};

}  // namespace ulvermon
