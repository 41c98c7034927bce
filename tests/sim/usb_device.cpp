/*
 * Plays the USB printers and the driver behind UsbDevice, with one UsbBus kept in the simulator's
 * state. AddUsbPrinter fills it, ListUsbPrinters reports the paths, and UsbDevice::Open turns a
 * path into a handle on the same UsbPrinter that the test holds. Write and Read repeat a look at
 * its switches, an exchange with the wire and a short wait, so a switch that the test flips midway
 * counts from the next look.
 */
#include "sim/usb_device.h"

#include <algorithm>
#include <deque>
#include <utility>

#include "base/error_codes.h"
#include "base/format.h"
#include "platform/registry.h"
#include "platform/usb_device.h"
#include "sim/transfer.h"

namespace ulvermon::sim {
namespace {

using platform::Transfer;

constexpr char16_t kInterfaceClass[] = u"{28d78fad-5a12-11d1-ae5b-0000f803a8c2}";
constexpr uint32_t kDeviceNotConnected = 1167;

constexpr uint8_t kBeginWrite = 0x11;
constexpr uint8_t kGetReceivedCount = 0x12;
constexpr uint8_t kResetAfterAbort = 0x21;

struct UsbBus {
  // A deque, because AddUsbPrinter hands out references and each handle keeps one: emplace_back
  // leaves them valid, where a growing vector would not.
  std::deque<UsbPrinter> printers;
  std::function<void()> searchHold;
};

Transfer Answer(MutableByteView out, uint32_t value) {
  return {Transfer::End::Done, static_cast<uint32_t>(CopyBytes(out, ImageOf(value)))};
}

}  // namespace

void UsbPrinter::Unplug() {
  Unwatched unwatched;
  // The claim goes too, so that the printer can be opened anew after Plug while a dead handle
  // still exists.
  plugged = claimed = false;
  ++timesUnplugged;
}

void UsbPrinter::Plug() {
  Unwatched unwatched;
  plugged = true;
}

UsbPrinter& AddUsbPrinter(uint32_t portNumber, fakes::Wire* farEnd) {
  const std::u16string instance = Format(u"usb#vid_f0f0&pid_0420#%04d#%s", portNumber, kInterfaceClass);
  platform::WriteRegistry(Format(u"SYSTEM\\CurrentControlSet\\Control\\DeviceClasses\\%s\\##?#%s\\#\\Device Parameters",
                                 kInterfaceClass, instance),
                          u"Port Number", platform::ValueType::Number, ImageOf(portNumber));
  Unwatched unwatched;
  return State<UsbBus>().printers.emplace_back(UsbPrinter{.path = u"\\\\?\\" + instance, .farEnd = farEnd});
}

void HoldUsbSearch(std::function<void()> during) {
  Unwatched unwatched;
  State<UsbBus>().searchHold = std::move(during);
}

}  // namespace ulvermon::sim

namespace ulvermon::platform {

std::vector<std::u16string> ListUsbPrinters() {
  std::function<void()> during;
  {
    sim::Unwatched unwatched;
    // Copied out so that it runs with no scope of this function open, and outlives a HoldUsbSearch
    // that replaces it meanwhile. The list is made afterwards, so it shows what was plugged or
    // unplugged during the hold.
    during = sim::State<sim::UsbBus>().searchHold;
  }
  if (during) during();
  sim::Call call;
  std::vector<std::u16string> paths;
  for (const sim::UsbPrinter& printer : sim::State<sim::UsbBus>().printers) {
    if (printer.plugged) paths.push_back(printer.path);
  }
  return paths;
}

struct UsbDevice::Native {
  // The switches that a transfer goes by.
  struct Look {
    bool dead;
    bool stalled;
    size_t room;
    fakes::Wire* farEnd;
  };

  bool Dead() const { return printer.timesUnplugged != timesUnplugged; }

  Look TakeLook() const {
    sim::Call call;
    return {Dead(), printer.stalled, printer.room, printer.farEnd};
  }

  sim::UsbPrinter& printer;
  uint32_t timesUnplugged;
};

std::unique_ptr<UsbDevice> UsbDevice::Open(const std::u16string& path) {
  sim::Call call;
  auto& printers = sim::State<sim::UsbBus>().printers;
  const auto printer = std::ranges::find(printers, path, &sim::UsbPrinter::path);
  // The exchange comes last, so that a failed search or an unplugged printer leaves no claim
  // behind. While one handle holds the claim, a second Open gets null.
  if (printer == printers.end() || !printer->plugged || std::exchange(printer->claimed, true)) return nullptr;
  ++printer->openHandles;
  return std::unique_ptr<UsbDevice>(new UsbDevice(std::make_unique<Native>(Native{*printer, printer->timesUnplugged})));
}

UsbDevice::UsbDevice(std::unique_ptr<Native> native) : native_(std::move(native)) {}

UsbDevice::~UsbDevice() {
  sim::Call call;
  --native_->printer.openHandles;
  // A dead handle lost its claim at the unplug, and a newer one may hold it now: opened at count
  // 0, unplugged to 1, plugged and opened again, the old handle must leave the new claim alone.
  if (!native_->Dead()) native_->printer.claimed = false;
}

Transfer UsbDevice::Write(ByteView data, uint32_t ms, CancelSignals cancel) {
  if (native_->TakeLook().dead) return {Transfer::End::Refused, 0, sim::kDeviceNotConnected};
  const Deadline deadline = DeadlineIn(ms);
  // Like the real driver, it tells no count for a write that did not finish.
  for (size_t count = 0;;) {
    const Native::Look look = native_->TakeLook();
    if (look.dead) return {Transfer::End::Failed, 0, sim::kDeviceNotConnected};
    if (look.stalled) return {Transfer::End::Failed, 0, error::kGenFailure};
    // With 10 bytes and room for 4, the first round passes on 4 and later rounds offer nothing
    // until the test raises room. If the write is then given up, its result says 0, but received
    // has grown by 4.
    const ByteView offered = Slice(data, count, look.room);
    const size_t taken = look.farEnd && !offered.empty() ? look.farEnd->Receive(offered) : offered.size();
    {
      sim::Unwatched unwatched;
      // The test may have lowered room since the look; the cap keeps the unsigned value from
      // wrapping.
      native_->printer.room -= std::min(taken, native_->printer.room);
      native_->printer.received += static_cast<uint32_t>(taken);
    }
    count += taken;
    if (count == data.size()) return {Transfer::End::Done, static_cast<uint32_t>(count)};
    if (sim::AwaitWire("USB write", deadline, cancel) != sim::Pending::Again) {
      return {Transfer::End::GivenUp, 0, sim::kOperationAborted};
    }
  }
}

Transfer UsbDevice::Read(MutableByteView buffer, uint32_t ms, CancelSignals cancel) {
  const Deadline deadline = DeadlineIn(ms);
  for (;;) {
    const Native::Look look = native_->TakeLook();
    if (look.dead) return {Transfer::End::Failed, 0, sim::kDeviceNotConnected};
    const Bytes sent = look.farEnd ? look.farEnd->Transmit(buffer.size()) : Bytes{};
    if (!sent.empty()) return {Transfer::End::Done, static_cast<uint32_t>(CopyBytes(buffer, sent))};
    if (sim::AwaitWire("USB read", deadline, cancel) != sim::Pending::Again) {
      return {Transfer::End::GivenUp, 0, sim::kOperationAborted};
    }
  }
}

// Answers at once, so the time-out and the cancel signals go unused. A status query returns before
// the request is recorded, while a vendor request is recorded even if it then fails.
Transfer UsbDevice::Control(UsbControl control, ByteView in, MutableByteView out, uint32_t, CancelSignals) {
  sim::Call call;
  sim::UsbPrinter& printer = native_->printer;
  if (native_->Dead()) return {Transfer::End::Refused, 0, sim::kDeviceNotConnected};
  if (control == UsbControl::GetPortStatus) return sim::Answer(out, printer.portStatus);

  const uint8_t request = ByteAt(in, 0);
  printer.vendorRequests.push_back(request);
  if (control == UsbControl::VendorGet) {
    if (request != sim::kGetReceivedCount || !printer.answersCount) {
      return {Transfer::End::Failed, 0, error::kGenFailure};
    }
    return sim::Answer(out, printer.claimedCount.value_or(printer.received));
  }
  // The count therefore runs over all the writes since the last begin request, not over one call
  // of Write.
  if (request == sim::kBeginWrite) printer.received = 0;
  if (request == sim::kResetAfterAbort) printer.stalled = false;
  return {};
}

}  // namespace ulvermon::platform
