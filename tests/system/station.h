/*
 * Puts the monitor between a fake spooler and a fake printer, so that a test can play both the
 * spooler and the shop. Jobs enter through the monitor's own function table, and on a standard
 * cable their bytes reach the simulated printer through Receive while its answers return through
 * Transmit. Cable::Own bypasses that wire and keeps its paper and power in a fake port monitor.
 * Open comes first, then StartJob, Write and EndJob for each job; AwaitFate then waits for the
 * outcome.
 */
#pragma once

#include <atomic>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/text.h"
#include "fakes/network_printer.h"
#include "fakes/parallel_port.h"
#include "fakes/port_monitor.h"
#include "fakes/receipt_printer.h"
#include "fakes/spooler.h"
#include "monitor/device_manager_factory.h"
#include "monitor/entry_points.h"
#include "platform/clock.h"
#include "platform/registry.h"
#include "sim/serial_device.h"
#include "sim/sim.h"
#include "sim/socket.h"
#include "sim/usb_device.h"

// One printer of a simulated till, with its cable, its queue in the spooler and its port in the monitor.
namespace ulvermon::system_test {

// The order is binding: PortNameOf indexes its names by these values, and the monitor's stored
// port kind is compared with them.
enum class Cable { Own, Serial, Parallel, Usb, Network };

inline constexpr Cable kStandardCables[] = {Cable::Serial, Cable::Parallel, Cable::Usb, Cable::Network};

inline std::u16string PortNameOf(Cable cable) {
  constexpr const char16_t* kNames[] = {u"WLNPRT001", u"COM1:", u"LPT1:", u"USB001", u"IP_192.0.2.10"};
  return kNames[static_cast<size_t>(cable)];
}

// Only the start of a page holds '[', which lets a test split the paper into pages.
inline std::string PageText(uint32_t jobId, uint32_t page) {
  return "[" + std::to_string(jobId) + "." + std::to_string(page) + " thank you, come again]";
}

// A job whose pages may be resent.
inline std::string JobData(uint32_t jobId, uint32_t pages) {
  // Marks outnumber pages by one: two pages give mark, page 0, mark, page 1, mark.
  std::string data(1, kPageMark);
  for (uint32_t page = 0; page < pages; ++page) data += PageText(jobId, page) + static_cast<char>(kPageMark);
  return data;
}

class Station : private fakes::Wire {
 public:
  explicit Station(Cable cable, std::u16string portName = {}, fakes::ReceiptPrinter::Traits traits = {})
      : cable_(cable), portName_(portName.empty() ? PortNameOf(cable) : portName), printer_(std::move(traits)) {
    fakes::Spooler().AddPrinter({.name = queue(), .portNames = portName_});
    fakes::Spooler().AddPort(portName_, cable == Cable::Network ? u"tcpmon.dll" : u"Local", fakes::kPrinterAddressText);
    if (cable == Cable::Serial) {
      serial_ = &sim::AddSerialLine(u"COM1", this);
      // The settings go under the port's name, "COM1:" with its colon by default, while the
      // simulated line is "COM1" whatever name the caller chose.
      platform::WriteRegistry(u"SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\Ports", portName_,
                              platform::ValueType::Text, BytesFromText(u"38400,n,8,1,p"));
    }
    if (cable == Cable::Usb) usb_ = &sim::AddUsbPrinter(1, this);
    if (cable == Cable::Network) network_ = std::make_unique<fakes::NetworkPrinter>(fakes::kPrinterAddress, Plug());
  }

  // Closing here, before any member is destroyed, keeps the printer and the ports alive for as
  // long as the monitor has the port open.
  ~Station() override { Close(); }

  Cable cable() const { return cable_; }
  std::u16string queue() const { return u"Till on " + portName_; }
  fakes::ReceiptPrinter& printer() { return printer_; }
  fakes::FakePortMonitor& ownPort() { return own_; }
  // The system's port monitor below a parallel or USB port.
  fakes::ParallelPort& portBelow() { return parallel_; }

  // ---- As the spooler ----

  bool Open() {
    const MonitorTable standard = fakes::ParallelPort::Table();
    const bool own = cable_ == Cable::Own;
    // Serial, USB and network stations pass parallel_ as the monitor below too; only Own has
    // another.
    return CreateDeviceManager(nullptr, own ? own_.MonitorHandle() : parallel_.handle(), portName_.c_str(),
                               queue().c_str(), &port_, own ? own_.Table() : &standard);
  }

  void Close() {
    // port_ is cleared as it is handed over, so the destructor does nothing after an explicit
    // Close.
    if (port_) monitor_.pfnClosePort(std::exchange(port_, nullptr));
  }

  bool StartJob(uint32_t jobId) {
    const DocInfo1 document{u"Receipt", nullptr, u"RAW"};
    fakes::Spooler().PutJob(jobId);
    return monitor_.pfnStartDocPort(port_, queue().c_str(), jobId, 1, &document);
  }

  bool Write(std::string_view data) {
    uint32_t written = 0;
    const auto size = static_cast<uint32_t>(data.size());
    // A partial write counts as a failure; the rest is not sent again.
    return monitor_.pfnWritePort(port_, AsBytes(data).data(), size, &written) && written == size;
  }

  bool EndJob() { return monitor_.pfnEndDocPort(port_); }

  // True says that the monitor took the job, not that it was printed.
  bool Submit(uint32_t jobId, std::string_view data) { return StartJob(jobId) && Write(data) && EndJob(); }

  uint32_t Status() const { return fakes::Spooler().Printer(queue()).status; }

  // ---- As the shop ----

  std::string Paper() const { return cable_ == Cable::Own ? std::string(AsChars(own_.Paper())) : printer_.Paper(); }

  void SetPower(bool on) {
    if (cable_ == Cable::Own) return own_.SetPower(on);
    // The printer switches before the host's end of the cable shows the change.
    printer_.SetPower(on);
    if (network_) return on ? network_->PowerOn() : network_->PowerOff();
    ShowLines(on);
  }

  // The printer takes one byte every `ms` from then on, as a slow one would; 0 for at once.
  void SetPace(uint32_t ms) { pace_ = ms; }

  void SetPlugged(bool in) {
    // Only the cable is cut: the printer keeps its power. On a network its address falls silent as
    // well.
    plugged_ = in;
    if (!network_) return ShowLines(in);
    const sim::Unwatched unwatched;
    sim::State<sim::Network>().silent.clear();
    if (!in) sim::State<sim::Network>().silent.insert(fakes::kPrinterAddress);
  }

  void SetTakenByAnotherHost(bool taken) {
    if (cable_ == Cable::Own) return own_.HoldElsewhere(taken);
    if (!network_) return;
    network_->Change([&](auto& settings) {
      settings.claimedHolder = taken ? std::optional(fakes::kOtherHostAddress) : std::nullopt;
    });
    // The holder is changed before the stream is reset, so a connection made afterwards already
    // meets it.
    if (taken) network_->ResetStream();
  }

 private:
  // Wire is a private base, so make_unique could not convert a Station pointer itself; the
  // conversion has to happen inside the class.
  Wire* Plug() { return this; }
  size_t Receive(ByteView bytes) override {
    if (!plugged_) return 0;
    if (pace_ == 0) return printer_.Receive(bytes);
    const uint32_t now = platform::Ticks();
    // Unsigned subtraction survives the wrap of the tick count: from 0xFFFFFFFE to 3 is 5 ms. The
    // empty check must precede first(1), which needs a byte.
    if (bytes.empty() || now - lastTaken_ < pace_) return 0;
    lastTaken_ = now;
    return printer_.Receive(bytes.first(1));
  }
  Bytes Transmit(size_t most) override { return plugged_ ? printer_.Transmit(most) : Bytes(); }

  // What the host's end of the cable tells of the printer.
  void ShowLines(bool up) {
    constexpr uint8_t kSelected = 0x80, kPowerOff = 0x10;
    // Updated for every cable that gets here, because parallel_ is the port below even when the
    // printer hangs on another.
    parallel_.Update([&](auto& state) { state.status = up ? kSelected : kPowerOff; });
    const sim::Unwatched unwatched;
    if (serial_) serial_->dsr = serial_->cts = up;
    if (usb_) up ? usb_->Plug() : usb_->Unplug();
  }

  const Cable cable_;
  const std::u16string portName_;
  const MonitorTable& monitor_ = *InitializeMonitor();
  Handle port_ = nullptr;

  std::atomic<bool> plugged_ = true;
  std::atomic<uint32_t> pace_ = 0;
  std::atomic<uint32_t> lastTaken_ = 0;
  // Declared before parallel_ and network_, which reach it through the wire, so that it is
  // destroyed after them.
  fakes::ReceiptPrinter printer_;
  fakes::FakePortMonitor own_;
  fakes::ParallelPort parallel_{this};
  // This and usb_ point at devices that the simulation handed out; they are not owned, and stay
  // null on other cables.
  sim::SerialLine* serial_ = nullptr;
  sim::UsbPrinter* usb_ = nullptr;
  std::unique_ptr<fakes::NetworkPrinter> network_;
};

// Waits until the monitor has told the spooler what became of a job. False when `ms` passed first.
inline bool AwaitFate(uint32_t jobId, uint32_t ms) {
  const Deadline deadline = platform::DeadlineIn(ms);
  // Any command ends the wait, Delete included, so callers check which one came. The look comes
  // before the deadline test, so even 0 ms finds a fate already reported.
  while (fakes::Spooler().JobCommands(jobId).empty()) {
    if (deadline.Reached(platform::Ticks())) return false;
    platform::Delay(50);
  }
  return true;
}

}  // namespace ulvermon::system_test
