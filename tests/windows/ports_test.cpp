// The ports on real sockets, the real registry and the real loader.

#include <windows.h>

#include <filesystem>

#include "base/format.h"
#include "base/scope_exit.h"
#include "fakes/network_printer.h"
#include "fakes/port_service.h"
#include "modeldb/model_database.h"
#include "platform/clock.h"
#include "platform/library.h"
#include "platform/socket.h"
#include "platform/system.h"
#include "ports/port_monitor_com.h"
#include "ports/port_monitor_tcp.h"
#include "ports/port_testing.h"

namespace ulvermon {
namespace {

constexpr uint32_t kPatience = 20'000;

template <class Predicate>
bool Eventually(Predicate done) {
  const Deadline deadline = platform::DeadlineIn(kPatience);
  while (!done()) {
    if (deadline.Reached(platform::Ticks())) return false;
    platform::Delay(10);
  }
  return true;
}

void SetServiceSwitch(uint32_t value) {
  CModelDatabase model;
  model.Load(1);
  PutNumber(u"SOFTWARE\\VORAN\\VORAN Kerrix 5\\" + model.GetId().value_or(u""), u"TVS", value);
}

// Addresses of this process's own, so that runs side by side do not meet.
platform::Ipv4Address PrinterAddress(uint8_t printer) {
  static const uint32_t run = platform::Ticks();
  return {127, static_cast<uint8_t>(100 + run % 100), static_cast<uint8_t>(run / 100), printer};
}

void PointPortAt(const platform::Ipv4Address& to) {
  fakes::Spooler().AddPort(u"IP_41", u"Standard TCP/IP Port", Format(u"%u.%u.%u.%u", to[0], to[1], to[2], to[3]));
}

void Print(CPortMonitor& port, std::string_view text) {
  ASSERT_TRUE(Eventually([&] { return port.Lock(1000) == 0; }));
  EXPECT_EQ(port.WriteWithTimeout(AsBytes(text), kPatience), Moved(static_cast<uint32_t>(text.size())));
}

TEST(WinePorts, TheTcpPortFollowsItsPrinterToANewAddress) {
  SetServiceSwitch(0);
  ASSERT_TRUE(platform::StartSockets());
  fakes::NetworkPrinter first(PrinterAddress(10)), second(PrinterAddress(11));
  for (auto* printer : {&first, &second}) {
    printer->Change([](auto& settings) { settings.holderAlias = platform::HostAddresses().value().at(0); });
  }
  PointPortAt(PrinterAddress(10));
  PortListener listener;
  CPortMonitorTCP port;
  Attach(port, u"IP_41");
  ASSERT_TRUE(RVD_OpenPort(port, u"IP_41"));
  listener.ListenTo(port);
  EXPECT_TRUE(port.ReadySignal().Wait(kPatience));

  Print(port, "first");
  EXPECT_TRUE(first.SendBack(AsBytes("ok")));
  EXPECT_TRUE(Eventually([&] { return listener.Data() == "ok"; }));
  port.Unlock();

  PointPortAt(PrinterAddress(11));
  ASSERT_TRUE(Eventually([&] { return second.TawlRequests(fakes::tawl::kStatus) != 0; }));
  Print(port, "second");
  port.Unlock();
  RVD_ClosePort(port);
  EXPECT_TRUE(second.AwaitReceived(6, kPatience));
  EXPECT_EQ(AsChars(first.Received()), "first");
  EXPECT_EQ(AsChars(second.Received()), "second");
}

TEST(WinePorts, AServedPrinterMovesToThePortThatTheInstalledLibraryAdds) {
  namespace fs = std::filesystem;
  const fs::path installed = platform::ExpandEnvironment(u"%ProgramFiles%\\VORAN\\Tavrel\\TavrelCfg.dll").value();
  const fs::path built = fs::path(platform::OwnModulePath().value()).replace_filename("port_service_stand_in.dll");
  fs::create_directories(installed.parent_path());
  ASSERT_TRUE(CopyFileW(built.c_str(), installed.c_str(), FALSE));
  SetServiceSwitch(1);
  ScopeExit uninstall([&] {
    SetServiceSwitch(0);
    fs::remove(installed);
  });
  const auto library = platform::Library::Load(installed.u16string());  // keeps its record of calls alive
  ASSERT_TRUE(library);

  PutText(kSerialPortsKey, u"COM43:", u"38400,o,8,1,x");
  CPortMonitorCOM port;
  Attach(port, u"COM43:");
  ASSERT_TRUE(RVD_OpenPort(port, u"COM43:"));
  EXPECT_TRUE(Eventually([] { return fakes::Spooler().Printer().portNames == u"TVS009"; }));
  RVD_ClosePort(port);
  EXPECT_THAT(library->Find<fakes::PortService*()>("StandInPortService")()->calls,
              testing::IsSupersetOf({"add", "TVS009 #0=1", "TVS009 #1=COM43", "TVS009 KRX.spooler.portname=TVS009",
                                     "TVS009 KRX.Port.KRX5Registering=1", "TVS009 #5=38400", "TVS009 #10=2"}));
}

}  // namespace
}  // namespace ulvermon
