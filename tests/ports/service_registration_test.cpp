#include <atomic>
#include <functional>
#include <memory>
#include <string>

#include "base/error_codes.h"
#include "base/text.h"
#include "fakes/port_service.h"
#include "fakes/sample_model.h"
#include "platform/clock.h"
#include "ports/port_monitor_com.h"
#include "ports/port_monitor_tcp.h"
#include "ports/port_monitor_usb.h"
#include "ports/port_testing.h"
#include "sim/serial_device.h"
#include "sim/sim.h"
#include "sim/usb_device.h"

namespace ulvermon {
namespace {

using fakes::SpoolerCall;
using platform::Delay;
using testing::ElementsAre;
using testing::IsEmpty;
using namespace std::string_literals;

constexpr char16_t kModelKey[] = u"SOFTWARE\\VORAN\\VORAN Kerrix 5\\QX-K420";
constexpr char16_t kLibrary[] = u"C:\\Program Files\\VORAN\\Tavrel\\TavrelCfg.dll";

class ServiceRegistration : public testing::Test {
 protected:
  ServiceRegistration() {
    service = {};
    fakes::InstallSampleModel();
    spooler.DenyClientsFullAccess();
    PutNumber(kModelKey, u"TVS", 1);
    machine.libraries[kLibrary] = fakes::PortServiceExports();
  }

  // Keeps a port open for some passes, and answers the port that its printer is on then.
  template <class Port>
  std::u16string Run(const std::u16string& name, uint32_t passes) {
    Port port;
    Attach(port, name);
    EXPECT_TRUE(RVD_OpenPort(port, name));
    Delay(passes * 1000 + 1);
    RVD_ClosePort(port);
    EXPECT_EQ(machine.libraryLoads[kLibrary], 0);
    return spooler.Printer().portNames;
  }

  fakes::PortService& service = *fakes::StandInPortService();
  fakes::FakeSpooler& spooler = fakes::Spooler();
  sim::Machine& machine = sim::State<sim::Machine>();
};

TEST_F(ServiceRegistration, OnlyASwitchOfOneKeepsThePortFromItsDevice) {
  const sim::SerialLine& line = sim::AddSerialLine(u"COM1", nullptr);
  CPortMonitorCOM port;
  for (uint32_t value : {2, 1}) {
    PutNumber(kModelKey, u"TVS", value);
    ASSERT_TRUE(RVD_OpenPort(port, u"COM1:"));
    EXPECT_EQ(line.open, value != 1);
    EXPECT_EQ(port.LastPowerState(), value == 1 ? PowerState::PowerOff : PowerState::Ready);
    EXPECT_EQ(port.WriteWithTimeout(AsBytes("a"), 10), value == 1 ? PortIoResult{error::kTimeout} : Moved(1));
    RVD_ClosePort(port);
  }

  // Service mode is never left, but a device that gets opened all the same is closed again.
  PutNumber(kModelKey, u"TVS", 0);
  ASSERT_TRUE(RVD_OpenPort(port, u"COM1:"));
  EXPECT_TRUE(port.IsServiceMode());
  RVD_ClosePort(port);
  EXPECT_FALSE(line.open);
}

TEST_F(ServiceRegistration, AddsAndDescribesAPortForANetworkPrinter) {
  spooler.AddPort(u"IP_1", u"Standard TCP/IP Port", u"192.0.2.10");
  PutNumber(kMonitorKey, u"MonitorTimeout", 750);
  service.devices = {{u"TVS001", u"192.0.2.11"}};
  service.refusals = 1;
  EXPECT_EQ(Run<CPortMonitorTCP>(u"IP_1", 5), u"TVS009");
  EXPECT_THAT(
      service.calls,
      ElementsAre("add", "add", "TVS009 #0=4", "TVS009 #1=192.0.2.10", "TVS009 #3=42", "TVS009 #4=QX-K420",
                  "TVS009 #2=0", "TVS009 KRX.spooler.portname=TVS009", "TVS009 KRX.Port.KRX5Registering=1",
                  "TVS009 KRX.Control.MonitoringStatus=0", "TVS009 #12=3000", "TVS009 #13=750", "TVS009 #20=1000",
                  "TVS009 #19=3", "TVS009 #18=1000", "TVS009 #14=1", "TVS009 #15=0", "TVS009 #16=3", "TVS009 #17=1"));
  EXPECT_EQ(spooler.Calls(SpoolerCall::ListPorts), 1u);
  EXPECT_EQ(spooler.Calls(SpoolerCall::SetPortName), 1u);
}

TEST_F(ServiceRegistration, ReusesAPortForTheSameDeviceAndRetriesOnlyTheMove) {
  PutText(kSerialPortsKey, u"COM1:", u"19200");
  service.devices = {{u"TVS001", u"COM10"}, {u"TVS002", u"com1"}};
  spooler.Fail(SpoolerCall::SetPortName, error::kAccessDenied, 2);
  EXPECT_EQ(Run<CPortMonitorCOM>(u"COM1:", 3), u"TVS002");
  EXPECT_THAT(service.calls, ElementsAre("TVS002 KRX.Port.KRX5Registering=1", "TVS002 #5=19200"));
}

TEST_F(ServiceRegistration, NeverAddsAUsbPortButFindsOne) {
  const sim::UsbPrinter& device = sim::AddUsbPrinter(1, nullptr);
  EXPECT_EQ(Run<CPortMonitorUSB>(u"USB001", 3), u"USB001");
  EXPECT_THAT(service.calls, IsEmpty());
  service.devices = {{u"TVS001", device.path}};
  EXPECT_EQ(Run<CPortMonitorUSB>(u"USB001", 1), u"TVS001");
}

TEST_F(ServiceRegistration, WaitsForALibraryThatIsMissingOrIncomplete) {
  machine.libraries[kLibrary].erase("TVS_SetCustomValueNumber");
  EXPECT_EQ(Run<CPortMonitorCOM>(u"COM1:", 2), u"COM1:");
  EXPECT_THAT(service.calls, IsEmpty());

  machine.libraries.clear();
  sim::After(2500, [this] { machine.libraries[kLibrary] = fakes::PortServiceExports(); });
  EXPECT_EQ(Run<CPortMonitorCOM>(u"COM1:", 3), u"TVS009");
}

TEST_F(ServiceRegistration, UsesNoTextThatTheLibraryLeftUnterminated) {
  service.devices = {{u"TVS001", u"COM2"}, {u"TVS002", u"COM1"}};
  service.rawList = u"TVS001\0TVS002"s;
  EXPECT_EQ(Run<CPortMonitorCOM>(u"COM1:", 1), u"TVS009");

  service.rawList.reset();
  service.unterminatedTexts = true;
  EXPECT_EQ(Run<CPortMonitorCOM>(u"COM1:", 1), u"COM1:");
}

// A call into the service's library cannot be cut short. The close waits for it only so long; the thread finishes the
// call and the service's port, then ends by itself, touching nothing of the port that is gone.
TEST_F(ServiceRegistration, AClosedPortLeavesAHungCallToFinishAlone) {
  platform::Event answer;
  std::atomic<bool> added = false;
  service.duringAdd = [&] { added = true, answer.Wait(); };
  PutText(kSerialPortsKey, u"COM1:", u"19200");  // would be exported, if the port were still there
  {
    CPortMonitorCOM port;
    Attach(port, u"COM1:");
    ASSERT_TRUE(RVD_OpenPort(port, u"COM1:"));
    ASSERT_TRUE(sim::RunUntil([&] { return added.load(); }));
    const uint64_t closing = sim::Now();
    RVD_ClosePort(port);
    EXPECT_EQ(sim::Now() - closing, 2000u);
    EXPECT_EQ(machine.libraryLoads[kLibrary], 1);
  }
  EXPECT_THAT(sim::RunningThreads(), ElementsAre("port registration"));

  answer.Set();
  EXPECT_TRUE(sim::RunUntil([] { return sim::RunningThreads().empty(); }));
  EXPECT_EQ(machine.libraryLoads[kLibrary], 0);
  EXPECT_THAT(service.calls,
              ElementsAre("add", "TVS009 #0=1", "TVS009 #1=COM1", "TVS009 #3=42", "TVS009 #4=QX-K420", "TVS009 #2=0",
                          "TVS009 KRX.spooler.portname=TVS009", "TVS009 KRX.Port.KRX5Registering=1"));
  EXPECT_EQ(spooler.Calls(SpoolerCall::SetPortName), 0u);
}

// The question of the device's name is held up: for a network printer by the spooler, which gives its address, for a
// USB printer by the system's search of its devices. The close does not wait for it, and its answer, come after the
// close, is not used, though the service has a port for that device.
TEST_F(ServiceRegistration, AClosedPortWaitsForNoQuestionAndUsesNoLateAnswer) {
  spooler.AddPort(u"IP_1", u"Standard TCP/IP Port", u"192.0.2.10");
  const sim::UsbPrinter& device = sim::AddUsbPrinter(1, nullptr);
  service.devices = {{u"TVS001", u"192.0.2.10"}, {u"TVS002", device.path}};
  using Hold = std::function<void(std::function<void()>)>;
  struct Case {
    std::u16string name;
    std::function<std::unique_ptr<CPortMonitor>()> make;
    Hold hold;
  };
  const Case cases[] = {
      {u"IP_1", [] { return std::make_unique<CPortMonitorTCP>(); },
       [&](std::function<void()> during) { spooler.Hold(SpoolerCall::QueryPort, std::move(during)); }},
      {u"USB001", [] { return std::make_unique<CPortMonitorUSB>(); }, sim::HoldUsbSearch},
  };
  for (const Case& row : cases) {
    SCOPED_TRACE(ToUtf8(row.name));
    platform::Event answer;
    std::atomic<bool> asked = false;
    auto port = row.make();
    Attach(*port, row.name);
    row.hold([&] { asked = true, answer.Wait(); });
    ASSERT_TRUE(RVD_OpenPort(*port, row.name));
    ASSERT_TRUE(sim::RunUntil([&] { return asked.load(); }));
    sim::After(20'000, [&] { answer.Set(); });
    const uint64_t closing = sim::Now();
    RVD_ClosePort(*port);
    EXPECT_EQ(sim::Now() - closing, 2000u);
    port.reset();
    row.hold(nullptr);
    EXPECT_TRUE(sim::RunUntil([] { return sim::RunningThreads().empty(); }));
    EXPECT_THAT(service.calls, IsEmpty());
    EXPECT_EQ(spooler.Printer().portNames, row.name);
  }
}

// The spooler holds up the move of the printer, before it is made or while it is made. Once the close has let the
// thread go, the printer ends where the port had it.
TEST_F(ServiceRegistration, AClosedPortLeavesItsPrinterWhereItWas) {
  for (const auto& [when, held, moves] :
       {std::tuple{"before", SpoolerCall::ReadPrinter, 0u}, {"while", SpoolerCall::SetPortName, 2u}}) {
    SCOPED_TRACE(when);
    service.devices = {{u"TVS002", u"COM1"}};
    const uint32_t movesBefore = spooler.Calls(SpoolerCall::SetPortName);
    platform::Event answer;
    std::atomic<bool> asked = false;
    {
      CPortMonitorCOM port;
      Attach(port, u"COM1:");
      spooler.Hold(held, [&] { asked = true, answer.Wait(); });
      ASSERT_TRUE(RVD_OpenPort(port, u"COM1:"));
      ASSERT_TRUE(sim::RunUntil([&] { return asked.load(); }));
      RVD_ClosePort(port);
    }
    spooler.Hold(held, nullptr);
    answer.Set();
    EXPECT_TRUE(sim::RunUntil([] { return sim::RunningThreads().empty(); }));
    EXPECT_EQ(spooler.Printer().portNames, u"COM1:");
    EXPECT_EQ(spooler.Calls(SpoolerCall::SetPortName) - movesBefore, moves);
  }
}

// The port is reopened while the thread that its close let go is still adding the service's port, by the same port
// object or, as the spooler does, by a new one. The new thread waits for it, then finds that port and moves the printer
// there: the device is registered once.
TEST_F(ServiceRegistration, AReopenedPortRegistersItsDeviceOnce) {
  for (const bool anew : {true, false}) {
    SCOPED_TRACE(anew ? "a new port object" : "the same port object");
    service = {};
    platform::Event answer;
    std::atomic<int> adds = 0;
    service.duringAdd = [&] {
      if (++adds == 1) answer.Wait();
    };
    auto port = std::make_unique<CPortMonitorCOM>();
    Attach(*port, u"COM1:");
    ASSERT_TRUE(RVD_OpenPort(*port, u"COM1:"));
    ASSERT_TRUE(sim::RunUntil([&] { return adds.load() == 1; }));
    RVD_ClosePort(*port);
    if (anew) {
      port = std::make_unique<CPortMonitorCOM>();
      Attach(*port, u"COM1:");
    }

    ASSERT_TRUE(RVD_OpenPort(*port, u"COM1:"));
    Delay(3000);
    answer.Set();
    Delay(2000);
    RVD_ClosePort(*port);
    EXPECT_TRUE(sim::RunUntil([] { return sim::RunningThreads().empty(); }));
    EXPECT_EQ(adds, 1);
    EXPECT_EQ(spooler.Printer().portNames, u"TVS009");
  }
}

}  // namespace
}  // namespace ulvermon
