#pragma once

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/error_codes.h"
#include "base/text.h"
#include "fakes/receipt_printer.h"
#include "fakes/sample_model.h"
#include "fakes/spooler.h"
#include "platform/clock.h"
#include "ports/port_monitor.h"
#include "prtmgr/printer_manager.h"
#include "sim/sim.h"

// A real handle on a port that leads straight to the fake printer, for the tests of the send engine and the check.
namespace ulvermon::rig {

using namespace std::string_literals;
using namespace std::string_view_literals;

class RigPort final : public CPortMonitor {
 public:
  RigPort(Type type, fakes::ReceiptPrinter& printer) : type_(type), printer_(printer) {}
  ~RigPort() override { Shutdown(); }

  Type GetPortType() const override { return type_; }
  PowerState GetPowerState() override { return power; }

  PortIoResult Write(ByteView data, uint32_t timeout) override {
    if (const auto taken = Take(data)) return {0, taken};
    if (!refusesAtOnce) platform::Delay(timeout);
    return {error::kTimeout};
  }

  PortIoResult Read(MutableByteView buffer) override {
    return {0, static_cast<uint32_t>(CopyBytes(buffer, printer_.Transmit(buffer.size())))};
  }

  // Answers a write of exactly these bytes in the printer's place.
  void Script(std::string_view request, std::string_view answer) {
    const platform::Locked locked(lock_);
    script_[std::string(request)] = answer;
  }
  void Unscript(std::string_view request) {
    const platform::Locked locked(lock_);
    script_.erase(std::string(request));
  }

  // What was written since the last call.
  std::string TakeWritten() {
    const platform::Locked locked(lock_);
    return std::exchange(written_, {});
  }

  void DropHold() { SetLocked(false); }

  std::atomic<PowerState> power = PowerState::Ready;
  std::atomic<size_t> room = SIZE_MAX;      // bytes that it takes before it blocks
  std::atomic<bool> refusesAtOnce = false;  // then a write that finds no room fails at once, not at its time-out

 private:
  uint32_t Take(ByteView data) {
    const platform::Locked locked(lock_);
    data = Slice(data, 0, room);
    if (const auto scripted = script_.find(std::string(AsChars(data))); scripted != script_.end()) {
      printer_.Blurt(AsBytes(scripted->second));
    } else {
      data = data.first(printer_.Receive(data));
    }
    room -= data.size();
    written_ += AsChars(data);
    return static_cast<uint32_t>(data.size());
  }

  const Type type_;
  fakes::ReceiptPrinter& printer_;
  platform::Lock lock_;
  std::map<std::string, std::string> script_;
  std::string written_;
};

class PrinterRig {
 public:
  using Type = CPortMonitor::Type;

  explicit PrinterRig(std::initializer_list<fakes::ModelChange> model = {}, Type type = Type::Usb,
                      fakes::ReceiptPrinter::Traits traits = {})
      : printer(std::move(traits)), port(type, printer) {
    fakes::InstallSampleModel(model);
    fakes::Spooler().AddPrinter();
    const MonitorTable below{};
    EXPECT_TRUE(port.AttachSpooler(nullptr, nullptr, u"Till", &below));
  }
  ~PrinterRig() { Close(); }

  // Callbacks are registered while the first check still waits for its first answer.
  void Open() {
    ASSERT_EQ(PrtMgr_Open(handle, u"RIG1:"), 0u);
    for (const uint32_t id : {PHE_ID_DEVICE_STATE, PHE_ID_DEVICE_CHANGED, PHE_ID_OFFLINE_STATE, PHE_COMMAND_ASYNC}) {
      Listen(id);
    }
  }

  // Records the events of `id` as well.
  void Listen(uint32_t id) { PrtMgr_RegisterCallback(handle, id, &PrinterRig::Record, this); }

  // Leaves the handle checked and locked, with nothing written yet.
  void OpenReady() {
    Open();
    ASSERT_TRUE(AwaitState(device_state::kReady));
    platform::Delay(100);
    ASSERT_EQ(PrtMgr_Lock(handle, 1000), 0u);
    port.TakeWritten();
  }

  void Close() {
    if (handle.number == 0) return;
    EXPECT_EQ(PrtMgr_Close(handle), 0u);
    handle.number = 0;
  }

  void SetPower(bool on) {
    printer.SetPower(on);
    port.power = on ? PowerState::Ready : PowerState::PowerOff;
  }

  uint32_t Command(std::initializer_list<uint32_t> words) const {
    Bytes input;
    for (const uint32_t word : words) AppendLittleEndian(input, word);
    return PrtMgr_Ioctl(handle, PH_COMMAND_ASYNC, input, {});
  }

  uint32_t Write(std::string_view data, uint32_t timeout = 0) {
    return PrtMgr_SendReceive(handle, AsBytes(data), &written, 0, timeout);
  }

  uint32_t State() const {
    uint32_t state = 0;
    PrtMgr_Ioctl(handle, PH_GET_DEVICE_STATE, {}, MutableImageOf(state));
    return state;
  }
  bool AwaitState(uint32_t state, uint32_t ms = 60'000) const {
    return Await([&] { return State() == state; }, ms);
  }

  std::optional<uint32_t> Number(std::u16string_view key) const {
    uint32_t value = 0, returned = 0;
    if (PrtMgr_Ioctl(handle, PH_GET_PROPERTY_NUMBER, BytesFromText(key), MutableImageOf(value), &returned)) return {};
    return value;
  }
  std::u16string Text(std::u16string_view key) const {
    Bytes text(2 * kNameCapacity);
    uint32_t returned = 0;
    PrtMgr_Ioctl(handle, PH_GET_PROPERTY_STRING, BytesFromText(key), text, &returned);
    return TextFromBytes(text);
  }

  std::vector<Bytes> Events(uint32_t id) {
    const platform::Locked locked(lock_);
    return events_[id];
  }
  // The first word of each.
  std::vector<uint32_t> Values(uint32_t id) {
    std::vector<uint32_t> values;
    for (const Bytes& event : Events(id)) values.push_back(ReadLittleEndian<uint32_t>(event).value());
    return values;
  }
  std::vector<uint32_t> Notices() { return Values(PHE_COMMAND_ASYNC); }
  bool AwaitNotice(uint32_t kind, int count = 1, uint32_t ms = 20'000) {
    return Await([&] { return std::ranges::count(Notices(), kind) >= count; }, ms);
  }

  fakes::ReceiptPrinter printer;
  RigPort port;
  PrtMgrPortHandle handle{&port};
  uint32_t written = 0;
  std::atomic<bool> restartAtOnce = false;  // as a device manager does with a job whose pages may be resent

  // Looks every 20 ms.
  static bool Await(const std::function<bool()>& done, uint32_t ms) {
    constexpr uint32_t kStepMs = 20;
    for (uint32_t waited = 0; waited < ms && !done(); waited += kStepMs) platform::Delay(kStepMs);
    return done();
  }

 private:
  static void Record(void* context, uint32_t id, const uint8_t* data, size_t size) {
    auto& rig = *static_cast<PrinterRig*>(context);
    const ByteView event(data, size);
    if (id == PHE_COMMAND_ASYNC && event[0] == job_notice::kPrintError && rig.restartAtOnce) {
      rig.Command({PH_COMMAND_ASYNC_RESEND, ReadLittleEndian<uint32_t>(event, 4).value()});
    }
    const platform::Locked locked(rig.lock_);
    rig.events_[id].push_back(ToBytes(event));
  }

  platform::Lock lock_;
  std::map<uint32_t, std::vector<Bytes>> events_;
};

inline const std::string kSelect = "\x1B\x3D\x01";
inline const std::string kAskModelId = "\x1D\x49\x01";
inline const std::string kClear = "\x10\x14\x08\x5A\x27\x63\x3C\x75\x2E\x59";
inline const std::string kStatusReports =
    "\x1D\x28\x42\x03\x00\x61\x24\x27"
    "\x1D\x61\xFF"
    "\x1D\x6A\xFF"
    "\x1C\x28\x65\x02\x00\x33\xFF"
    "\x1D\x28\x48\x03\x00\x31\x30\x32"
    "\x1C\x28\x7A\x03\x00\x04\x31\x01"
    "\x10\x14\x14\x00\x00\x01\x08"s;

}  // namespace ulvermon::rig
