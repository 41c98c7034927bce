#pragma once

#include <gmock/gmock.h>

#include <atomic>

#include "fakes/receipt_printer.h"
#include "fakes/sample_model.h"
#include "fakes/spooler.h"
#include "platform/clock.h"
#include "ports/port_monitor.h"
#include "prtmgr/event_log.h"
#include "prtmgr/handle.h"
#include "prtmgr/handle_list.h"
#include "prtmgr/printer_manager.h"
#include "sim/sim.h"

namespace ulvermon {

// A port with a printer wired straight to it, which counts what is done to it and fails as told.
class BenchPort final : public CPortMonitor {
 public:
  static constexpr char16_t kName[] = u"BENCH1:";

  explicit BenchPort(Type type = Type::Usb) : type_(type) {
    fakes::Spooler().Reset();
    fakes::Spooler().AddPrinter();
    EXPECT_TRUE(AttachSpooler(nullptr, nullptr, u"Till", nullptr));
    SetPortName(kName);
  }
  ~BenchPort() override { Shutdown(); }

  Type GetPortType() const override { return type_; }
  PowerState GetPowerState() override { return power; }

  bool Open(const std::u16string&) override { return open = !refuseOpen; }
  bool Close() override {
    open = false;
    return true;
  }

  uint32_t Lock(uint32_t timeout) override { return lockError ? lockError.load() : CPortMonitor::Lock(timeout); }

  PortIoResult Write(ByteView data, uint32_t) override {
    if (jammed) return {writeError};
    return {0, static_cast<uint32_t>(printer.Receive(data))};
  }

  PortIoResult Read(MutableByteView buffer) override {
    return {0, static_cast<uint32_t>(CopyBytes(buffer, printer.Transmit(buffer.size())))};
  }

  fakes::ReceiptPrinter printer;
  std::atomic<PowerState> power = PowerState::Ready;
  std::atomic<bool> refuseOpen = false;
  std::atomic<uint32_t> lockError = 0;
  std::atomic<bool> jammed = false;  // takes no byte, and answers writeError
  std::atomic<uint32_t> writeError = 0;
  std::atomic<bool> open = false;

 private:
  const Type type_;
};

// One handle on a BenchPort.
class Bench {
 public:
  explicit Bench(uint32_t monitoring = monitoring_status::kAlways) {
    fakes::InstallSampleModel();
    EXPECT_TRUE(port.SetNumberSetting(port_property::kMonitoringStatus, monitoring));
  }
  ~Bench() { PrtMgr_Close(handle); }

  PrtMgrResult Open() { return PrtMgr_Open(handle, BenchPort::kName); }

  // Opens, and lets the device check and the reports that follow it finish.
  void OpenReady() {
    ASSERT_EQ(Open(), prtmgr_result::kOk);
    ASSERT_TRUE(sim::RunUntil([&] { return !Context().IsFirstCheck(); }, 60'000));
    Pass(100);
  }

  static void Pass(uint32_t ms) {
    platform::Delay(ms);
    sim::Settle();
  }

  void Listen(std::initializer_list<uint32_t> ids) {
    for (const uint32_t id : ids) EXPECT_EQ(PrtMgr_RegisterCallback(handle, id, EventLog::Callback, &log), 0u);
  }

  std::optional<uint32_t> Read(uint32_t code) const {
    uint32_t value = 0;
    if (PrtMgr_Ioctl(handle, code, {}, MutableImageOf(value)) != prtmgr_result::kOk) return std::nullopt;
    return value;
  }

  PrtMgrResult Command(uint32_t command, uint32_t jobId) const {
    const uint32_t words[] = {command, jobId};
    return PrtMgr_Ioctl(handle, PH_COMMAND_ASYNC, ImageOf(words), {});
  }

  CPortContext& Context() const { return HandleList_Find(handle.number)->Context(); }

  BenchPort port;
  EventLog log;
  PrtMgrPortHandle handle{&port};
};

}  // namespace ulvermon
