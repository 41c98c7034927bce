#include "monitor/port_type.h"
#include "monitor_fixture.h"
#include "platform/registry.h"

namespace ulvermon {
namespace {

using EntryPoints = MonitorTest;

TEST_F(EntryPoints, TheTableIsShorterOnVersion5Only) {
  for (const auto& [version, size] : {std::pair<platform::SystemVersion, uint32_t>{{5, 0}, 148}, {{5, 1}, 160}}) {
    sim::State<sim::Machine>().version = version;
    EXPECT_EQ(InitializeMonitor()->cbSize, size);
  }
}

TEST_F(EntryPoints, OnlyTheDriversOwnPortNamesOpen) {
  const std::pair<const char16_t*, const char*> refused[] = {
      {nullptr, "((null)) <FALSE (INVALID PORT NAME)>"},
      {u"WLNPRT01", "(WLNPRT01) <FALSE (INVALID PORT NAME)>"},
      {u"wlnprt001", "(wlnprt001) <FALSE (INVALID PORT NAME)>"},
      {u"COM1:%s%n", "(COM1:%s%n) <FALSE (INVALID PORT NAME)>"},
      {u"WLNPRT0012", "(WLNPRT0012) <FALSE (INVALID PORT TYPE)>"},
  };
  for (const auto& [name, line] : refused) {
    EXPECT_FALSE(TryOpen(name));
    EXPECT_TRUE(WasLogged(line)) << line;
  }
  EXPECT_THAT(below_.TakeCalls(), IsEmpty());

  EXPECT_TRUE(TryOpen(u"WLNPRT001@counter"));
  EXPECT_THAT(below_.Registrations(),
              ElementsAre(0x40002, 0x50001, 0x50002, 0x40001, 0x40005, 0x60001, 0x20030001, 0x10003, 0x50003));
}

TEST_F(EntryPoints, TheRegistrySwitchRefusesSilently) {
  const auto setMode = [](uint32_t mode) {
    platform::WriteRegistry(u"SOFTWARE\\VORAN\\VORAN Kerrix 5", u"NoLMMode", platform::ValueType::Number,
                            ImageOf(mode));
  };
  setMode(1);
  EXPECT_FALSE(TryOpen());
  EXPECT_FALSE(WasLogged("<- QxLmOpenPortEx"));
  setMode(2);
  EXPECT_TRUE(TryOpen());
}

TEST_F(EntryPoints, AnOpenThatFailsUsesUpNothing) {
  const auto open = [&](const char16_t* printer, Handle* port, MonitorTable* below) {
    return table_.pfnOpenPortEx(nullptr, below_.MonitorHandle(), u"WLNPRT001", printer, port, below);
  };
  MonitorTable withoutRead = *below_.Table();
  withoutRead.pfnReadPort = nullptr;
  EXPECT_EQ(ErrorOf(open(u"Till", &port_, &withoutRead)), 3007U);
  EXPECT_EQ(ErrorOf(open(u"Till", &port_, nullptr)), 3007U);
  EXPECT_EQ(ErrorOf(open(u"Till", nullptr, below_.Table())), 87U);
  EXPECT_FALSE(open(nullptr, &port_, below_.Table()));
  EXPECT_FALSE(open(u"No such printer", &port_, below_.Table()));
  below_.Fail(PortCall::Open, error::kNotReady, 1);
  EXPECT_FALSE(TryOpen());
  EXPECT_EQ(port_, nullptr);

  Open();
  EXPECT_EQ(port_, reinterpret_cast<Handle>(1));
}

TEST_F(EntryPoints, AnOpenGetsTheSmallestHandleThatIsFree) {
  fakes::FakePortMonitor second;
  fakes::FakePortMonitor third;
  fakes::FakePortMonitor fourth;
  const auto open = [&](fakes::FakePortMonitor& below, const char16_t* name) {
    Handle port = nullptr;
    EXPECT_TRUE(table_.pfnOpenPortEx(nullptr, below.MonitorHandle(), name, u"Till", &port, below.Table()));
    return reinterpret_cast<uintptr_t>(port);
  };
  Open();
  const uintptr_t two = open(second, u"WLNPRT002");
  const uintptr_t three = open(third, u"WLNPRT003");
  EXPECT_EQ(port_, reinterpret_cast<Handle>(1));
  EXPECT_EQ(two, 2U);
  EXPECT_EQ(three, 3U);

  EXPECT_TRUE(table_.pfnClosePort(reinterpret_cast<Handle>(two)));
  const uintptr_t again = open(fourth, u"WLNPRT004");
  EXPECT_EQ(again, 2U);
  for (const uintptr_t port : {three, again}) EXPECT_TRUE(table_.pfnClosePort(reinterpret_cast<Handle>(port)));
  EXPECT_FALSE(second.IsOpen() || third.IsOpen() || fourth.IsOpen());
}

TEST_F(EntryPoints, APortWithAnAtSignMayComeLater) {
  Spooler().AddPrinter({.portNames = u"WLNPRT001@counter"});
  below_.Fail(PortCall::Open, error::kNotReady);
  ASSERT_TRUE(TryOpen(u"WLNPRT001@counter"));
  EXPECT_EQ(Status(), 0x1000U);
  EXPECT_EQ(ErrorOf(Start(7)), 1234U);

  below_.Mend(PortCall::Open);
  Print(7);
  Pass(100);
  EXPECT_EQ(Paper(), "receipt");
  EXPECT_EQ(Status(), 0U);
}

TEST_F(EntryPoints, AnUnknownHandleIsHarmless) {
  const auto unknown = reinterpret_cast<Handle>(99);
  uint32_t count = 5;
  EXPECT_FALSE(table_.pfnStartDocPort(unknown, u"Till", 7, 1, nullptr));
  EXPECT_FALSE(table_.pfnWritePort(unknown, AsBytes("x").data(), 1, nullptr));
  EXPECT_FALSE(table_.pfnReadPort(unknown, nullptr, 0, &count));
  EXPECT_FALSE(table_.pfnEndDocPort(unknown));
  EXPECT_TRUE(table_.pfnClosePort(unknown));
  EXPECT_TRUE(table_.pfnGetPrinterDataFromPort(unknown, 0, u"KRX4RefreshStatus", nullptr, 0, nullptr, 0, &count));
  EXPECT_EQ(count, 0U);
  // A count is shown where the caller gave room for one, and is left alone by a read that found no port.
  EXPECT_TRUE(WasLogged("<- QxLmWritePort(0000000000000063) <FALSE>"));
  EXPECT_TRUE(WasLogged("<- QxLmReadPort(0000000000000063, 5) <FALSE>"));
  EXPECT_TRUE(WasLogged("<- QxLmGetPrinterDataFromPort(0000000000000063, 0) <TRUE>"));
}

TEST_F(EntryPoints, OnlyTheRefreshRequestIsAnswered) {
  Open();
  const auto request = [&](uint32_t id, const char16_t* name) {
    return table_.pfnGetPrinterDataFromPort(port_, id, name, nullptr, 0, nullptr, 0, nullptr);
  };
  below_.SetProperty(u"/Id.IsVoran", u"QX-L9");
  EXPECT_EQ(ErrorOf(request(1, u"KRX4RefreshStatus")), 87U);
  EXPECT_EQ(ErrorOf(request(0, u"krx4refreshstatus")), 87U);
  EXPECT_EQ(ErrorOf(request(0, nullptr)), 87U);
  EXPECT_EQ(Status(), 0U);

  EXPECT_TRUE(request(0, u"KRX4RefreshStatus"));
  EXPECT_TRUE(WasLogged("**  LM::PHE_ID_DEVICE_CHANGED(WLNPRT001, QX-L9) was QX-K420"));
  EXPECT_EQ(Status(), 0x1000U);

  uint32_t read = 5;
  EXPECT_TRUE(table_.pfnReadPort(port_, nullptr, 10, &read));
  EXPECT_EQ(read, 0U);
}

TEST_F(EntryPoints, BadArgumentsLeaveThePortWorking) {
  Open();
  Spooler().PutJob(7);
  const std::u16string percents(5000, u'%');
  const DocInfo2 hostile{percents.c_str(), u"%s%n", nullptr, 0, 7};
  EXPECT_EQ(ErrorOf(table_.pfnStartDocPort(port_, nullptr, 7, 2, &hostile)), 87U);
  EXPECT_TRUE(WasLogged("7, 2, {" + std::string(258, '%') + ",%s%n,(null),0,7})"));
  EXPECT_EQ(ErrorOf(table_.pfnStartDocPort(port_, percents.c_str(), 7, 9, &hostile)), 3012U);

  ASSERT_TRUE(table_.pfnStartDocPort(port_, u"Till", 7, 1, nullptr));
  EXPECT_TRUE(WasLogged("-> QxLmStartDocPort(0000000000000001, Till, 7, 1, 0000000000000000)"));
  EXPECT_EQ(ErrorOf(table_.pfnWritePort(port_, nullptr, 4, nullptr)), 87U);
  EXPECT_TRUE(table_.pfnWritePort(port_, nullptr, 0, nullptr));
  EXPECT_TRUE(table_.pfnWritePort(port_, AsBytes("ok").data(), 2, nullptr));
  EXPECT_TRUE(End());
  Pass(100);
  EXPECT_EQ(Paper(), "ok");
}

// The outside log library, which takes every line. The log calls it as the spooler, so that every line goes back to
// the client after.
void InstallOutsideLog() {
  const auto run = +[]() -> int32_t { return 0; };
  const auto log = +[](const char16_t*, const char16_t*) {};
  const auto logData = +[] {};
  sim::State<sim::Machine>().libraries[u"C:\\Program Files\\VORAN\\Tavrel\\Quennet.dll"] = {
      {"QuenLog_Initialize", reinterpret_cast<void*>(run)},
      {"QuenLog_Terminate", reinterpret_cast<void*>(run)},
      {"QuenLog_Log", reinterpret_cast<void*>(log)},
      {"QuenLog_LogData", reinterpret_cast<void*>(logData)},
  };
}

// A thread that cannot go back to its client acts as no one, and the spooler must not take its call as served. Here
// the entry line, which the outside log takes as the spooler, loses the client: the call fails with the error, and
// does not do what the spooler would ask for again. A job is ended all the same, and a close cannot fail.
TEST_F(EntryPoints, ACallWhoseThreadCannotGoBackToItsClientFails) {
  InstallOutsideLog();
  const auto losingTheClient = [](const std::function<bool()>& call) {
    Spooler().Fail(fakes::SpoolerCall::ReturnToClient, error::kAccessDenied);
    const uint32_t error = ErrorOf(call());
    EXPECT_FALSE(Spooler().ActsAsSpooler());
    Spooler().Mend(fakes::SpoolerCall::ReturnToClient);
    return error;
  };
  uint32_t count = 5;
  EXPECT_EQ(losingTheClient([&] { return TryOpen(); }), error::kAccessDenied);
  EXPECT_FALSE(below_.IsOpen());
  Open();
  EXPECT_EQ(losingTheClient([&] { return Start(7); }), error::kAccessDenied);
  EXPECT_THAT(below_.TakeCalls(), IsEmpty());
  ASSERT_TRUE(Start(7));
  EXPECT_EQ(losingTheClient([&] { return Write("lost"); }), error::kAccessDenied);
  EXPECT_EQ(losingTheClient([&] { return table_.pfnReadPort(port_, nullptr, 0, &count); }), error::kAccessDenied);
  EXPECT_EQ(losingTheClient([&] {
              return table_.pfnGetPrinterDataFromPort(port_, 0, u"KRX4RefreshStatus", nullptr, 0, nullptr, 0, nullptr);
            }),
            error::kAccessDenied);
  ASSERT_TRUE(Write("ok"));

  // Only the exit line loses the client: the call has answered, and the next one is not failed for it.
  Spooler().Fail(fakes::SpoolerCall::ReturnToClient, error::kAccessDenied, 1, 1);
  EXPECT_TRUE(Write("ok"));
  EXPECT_TRUE(table_.pfnReadPort(port_, nullptr, 0, &count));

  EXPECT_EQ(losingTheClient([&] { return End(); }), error::kAccessDenied);
  Print(8);
  Pass(100);
  EXPECT_EQ(Paper(), "okokreceipt");
  EXPECT_EQ(losingTheClient([&] { return Close(); }), 0U);
  EXPECT_FALSE(below_.IsOpen());
  port_ = nullptr;
}

// The spooler closes no port that it was told did not open.
TEST_F(EntryPoints, AnOpenWhoseThreadLostItsClientClosesThePortAgain) {
  // From the reading of the printer's driver on, well into the open.
  Spooler().Hold(fakes::SpoolerCall::ReadPrinter,
                 [] { Spooler().Fail(fakes::SpoolerCall::ReturnToClient, error::kAccessDenied); });
  EXPECT_EQ(ErrorOf(TryOpen()), error::kAccessDenied);
  Spooler().Hold(fakes::SpoolerCall::ReadPrinter, nullptr);
  Spooler().Mend(fakes::SpoolerCall::ReturnToClient);
  EXPECT_THAT(below_.TakeCalls(), testing::Contains("open"));
  EXPECT_FALSE(below_.IsOpen());
  EXPECT_THAT(below_.Registrations(), IsEmpty());

  Open();
  Print(7);
  Pass(100);
  EXPECT_EQ(Paper(), "receipt");
}

TEST_F(EntryPoints, AnExceptionBecomesAFailure) {
  below_.Table()->pfnStartDocPort = [](Handle, const char16_t*, uint32_t, uint32_t, const void*) -> Bool {
    throw std::bad_alloc();
  };
  Open();
  EXPECT_EQ(ErrorOf(Start(7)), error::kNotEnoughMemory);
  EXPECT_THAT(below_.TakeCalls(), ElementsAre("lock", "state 1", "async 1 7", "state 3", "unlock"));
}

TEST(PortTypes, FollowTheNameAndTheSpoolersList) {
  Spooler().AddPort(u"COM1:", u"any");
  Spooler().AddPort(u"lpt1:", u"any");
  Spooler().AddPort(u"USB001", u"tcpmon.dll");
  Spooler().AddPort(u"IP_192.0.2.10", u"TCPMON.DLL");
  Spooler().AddPort(u"FILE:", u"any");
  const std::pair<const char16_t*, uint32_t> cases[] = {
      {nullptr, 0},  {u"wlnprt001", 10}, {u"COM1:", 1},         {u"com1:", 0}, {u"COM2:", 0},
      {u"lpt1:", 2}, {u"USB001", 3},     {u"IP_192.0.2.10", 4}, {u"FILE:", 0},
  };
  for (const auto& [name, type] : cases) EXPECT_EQ(static_cast<uint32_t>(GetPortTypeFromName(name)), type);
}

}  // namespace
}  // namespace ulvermon
