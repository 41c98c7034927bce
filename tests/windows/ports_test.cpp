// The ports on real sockets, the real registry and the real loader. Run it through scripts/in-test-network.

#include <windows.h>

#include <filesystem>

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

// Exercises the ports by changing what the registry, the spooler in memory or the installed
// library tells them and watching where they go. One test moves a TCP port to a new address
// between two prints, one probes the longest address that an answer can carry, and one installs a
// library and waits until a serial port's printer is on the port it added. Registry and spooler
// entries outlive a single port object, so the tests that open a port set theirs first.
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
  // The key is named after the model's id, so the database has to be loaded before the path is
  // built.
  PutNumber(u"SOFTWARE\\VORAN\\VORAN Kerrix 5\\" + model.GetId().value_or(u""), u"TVS", value);
}

// The name is the same at each call, so a second call gives the port that is already open another
// address.
void PointPortAt(const char16_t* address) { fakes::Spooler().AddPort(u"IP_41", u"Standard TCP/IP Port", address); }

void Print(CPortMonitor& port, std::string_view text) {
  // A lock attempt can fail while the port is still connecting or moving to another address, so it
  // is repeated until it returns 0.
  ASSERT_TRUE(Eventually([&] { return port.Lock(1000) == 0; }));
  EXPECT_EQ(port.WriteWithTimeout(AsBytes(text), kPatience), Moved(static_cast<uint32_t>(text.size())));
}

TEST(WinePorts, TheTcpPortFollowsItsPrinterToANewAddress) {
  SetServiceSwitch(0);
  ASSERT_TRUE(platform::StartSockets());
  // An optional, so that emplace can later destroy this printer and build the next one in its
  // place.
  std::optional<fakes::NetworkPrinter> printer(std::in_place, fakes::kPrinterAddress);
  PointPortAt(fakes::kPrinterAddressText);
  PortListener listener;
  CPortMonitorTCP port;
  Attach(port, u"IP_41");
  ASSERT_TRUE(RVD_OpenPort(port, u"IP_41"));
  listener.ListenTo(port);
  EXPECT_TRUE(port.ReadySignal().Wait(kPatience));

  Print(port, "first");
  EXPECT_TRUE(printer->SendBack(AsBytes("ok")));
  EXPECT_TRUE(Eventually([&] { return listener.Data().ends_with("ok"); }));
  port.Unlock();
  // This has to be read before the emplace below, which destroys the printer together with what it
  // received.
  EXPECT_EQ(AsChars(printer->Received()), "first");

  // Loopback, because under Wine the port hears nothing of a printer at the test network's other address.
  printer.emplace(platform::Ipv4Address{127, 0, 0, 1});
  printer->Change([](auto& settings) { settings.holderAlias = {{192, 0, 2, 1}}; });
  PointPortAt(u"127.0.0.1");
  // By its second look at the address, the port has acted on the first.
  const auto looks = [] { return fakes::Spooler().Calls(fakes::SpoolerCall::QueryPort); };
  // The starting count is captured once, when the lambda is made, so every poll compares with the
  // same number: from 7 the wait ends at 9.
  ASSERT_TRUE(Eventually([&, before = looks()] { return looks() >= before + 2; }));
  Print(port, "second");
  port.Unlock();
  RVD_ClosePort(port);
  EXPECT_EQ(AsChars(printer->Received()), "second");
}

TEST(WinePorts, AnAddressThatTheAnswerCannotHoldIsNone) {
  // The configuration channel answers into 260 bytes; a longer answer comes back as a status, with the call a success.
  const std::u16string longest(129, u'1');
  fakes::Spooler().AddPort(u"IP_42", u"Standard TCP/IP Port", longest);
  EXPECT_EQ(GetTcpPortAddress(u"IP_42"), longest);
  fakes::Spooler().AddPort(u"IP_42", u"Standard TCP/IP Port", longest + u'1');
  EXPECT_EQ(GetTcpPortAddress(u"IP_42"), std::nullopt);
  EXPECT_EQ(GetTcpPortAddress(u"IP_43"), std::nullopt);
}

TEST(WinePorts, AServedPrinterMovesToThePortThatTheInstalledLibraryAdds) {
  namespace fs = std::filesystem;
  const fs::path installed = platform::ExpandEnvironment(u"%ProgramFiles%\\VORAN\\Tavrel\\TavrelCfg.dll").value();
  const fs::path built = fs::path(platform::OwnModulePath().value()).replace_filename("port_service_stand_in.dll");
  fs::create_directories(installed.parent_path());
  ASSERT_TRUE(CopyFileW(built.c_str(), installed.c_str(), FALSE));
  SetServiceSwitch(1);
  // Declared before the library, so it is destroyed after it: Windows does not delete a DLL that
  // is still loaded. It also runs when a failed assertion leaves the test early.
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
  // The record lives inside the library and is reached through an exported function. Further calls
  // and their order do not matter, only that these are among them.
  EXPECT_THAT(library->Find<fakes::PortService*()>("StandInPortService")()->calls,
              testing::IsSupersetOf({"add", "TVS009 #0=1", "TVS009 #1=COM43", "TVS009 KRX.spooler.portname=TVS009",
                                     "TVS009 KRX.Port.KRX5Registering=1", "TVS009 #5=38400", "TVS009 #10=2"}));
}

}  // namespace
}  // namespace ulvermon
