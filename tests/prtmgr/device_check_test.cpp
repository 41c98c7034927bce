#include "fakes/log_reader.h"
#include "printer_rig.h"
#include "prtmgr/bench.h"

namespace ulvermon::rig {
namespace {

using namespace device_state;
using platform::Delay;
using testing::ElementsAre;
using testing::EndsWith;
using testing::HasSubstr;
using testing::IsEmpty;
using testing::Not;
using testing::StartsWith;
using Type = CPortMonitor::Type;

const std::string kAskOffline = "\x10\x04\x01\x10\x14\x07\x01";
const std::string kAskName = "\x1D\x49\x43";
const std::string kIdentify = kSelect + kAskModelId + kAskName;
const std::string kAskSwitch1 = "\x1D\x28\x45\x02\x00\x04\x01"s;
const std::string kAskSwitch8 = "\x1D\x28\x45\x02\x00\x04\x08"s;
const std::string kAskColumnMode = "\x1D\x28\x45\x02\x00\x06\x0B"s;
const std::string kAskDeflate = "\x1D\x49\x60\x1D\x49\x01";
const std::string kAskInfo = "\x1D\x49\x21\x1D\x49\x70\x1D\x49\x45" + kAskColumnMode + "\x1D\x28\x45\x02\x00\x06\x0C"s +
                             kAskDeflate + "\x1D\x49\x6E";
const std::string kAfterCare = "\x10\x05\x02" + kClear + "\x10\x04\x01\x00\x10\x04\x02\x00"s;

TEST(DeviceCheck, TheFirstRunTakesEveryStepAndLaterOnesOnlyThree) {
  PrinterRig rig;
  rig.Open();
  ASSERT_TRUE(rig.AwaitState(kReady));
  Delay(1000);
  EXPECT_EQ(rig.port.TakeWritten(), kAskOffline + kIdentify + kAskSwitch1 + kAskSwitch8 + kAskInfo + kStatusReports);
  const auto states = rig.Values(PHE_ID_DEVICE_STATE);
  EXPECT_THAT(std::vector(states.end() - 2, states.end()), ElementsAre(kIdentified, kReady));
  EXPECT_THAT(rig.Events(PHE_ID_DEVICE_CHANGED), ElementsAre(BytesFromText(u"QX-K420")));
  EXPECT_EQ(rig.Text(u"/Id.IsVoran"), u"QX-K420");
  EXPECT_EQ(rig.Text(u"/Id.FontInformation"), u"CHINA GB2312");
  EXPECT_EQ(rig.Number(u"/Id.CustomValue.Column.Mode"), 1u);
  EXPECT_EQ(rig.Number(u"/Id.CustomValue.OfflineCommandExecute"), 0u);
  EXPECT_EQ(rig.Number(u"/Port.DeflateSupport"), 0x48u);
  EXPECT_EQ(rig.Number(u"/Port.Resolution"), 0x42u);
  EXPECT_EQ(rig.port.PortLockCount(), 0u);

  // A printer that stays on is left alone, whatever it reports.
  rig.printer.SetCoverOpen(true);
  rig.printer.SetCoverOpen(false);
  Delay(1000);
  EXPECT_EQ(rig.port.TakeWritten(), "");

  rig.SetPower(false);
  ASSERT_TRUE(rig.AwaitState(kNotReady));
  rig.SetPower(true);
  ASSERT_TRUE(rig.AwaitState(kReady));
  EXPECT_EQ(rig.port.TakeWritten(), kAskOffline + kIdentify + kStatusReports);
}

TEST(DeviceCheck, APowerOnNoticeAloneStartsACheckThatSelectsASerialPrinter) {
  PrinterRig rig({}, Type::Serial);
  rig.OpenReady();
  rig.printer.SetPower(false);
  rig.printer.SetPower(true);
  Delay(499);
  EXPECT_EQ(rig.port.TakeWritten(), kSelect);
  ASSERT_TRUE(rig.AwaitState(kReady));
  EXPECT_EQ(rig.port.TakeWritten(), kSelect + kAskOffline + kIdentify + kStatusReports);
}

TEST(DeviceCheck, AcceptsOnlyTheDriversModelOrALaterGeneration) {
  const struct {
    uint8_t number;
    const char* numberText;
    const char* name;
    bool accepted;
  } cases[] = {
      {42, "", "QX-K420II", true}, {43, "", "QX-K420", false},   {42, "", "QX-L420", false},
      {1, "42", "QX-K420", true},  {1, "420", "QX-K420", false}, {1, "", "QX-K420", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << int{c.number} << ' ' << c.numberText << ' ' << c.name);
    PrinterRig rig({}, Type::Usb, {.modelNumber = c.number, .modelName = c.name});
    rig.port.Script("\x1D\x49\x24", "=$"s + c.numberText + '\0');
    rig.Open();
    Delay(2000);
    EXPECT_EQ(rig.State(), c.accepted ? kReady : kNotReady);
    EXPECT_EQ(rig.Text(u"/Id.ModelName"), c.accepted ? Widen(c.name) : u"");
    EXPECT_EQ(rig.port.TakeWritten().find(kAfterCare) == std::string::npos, c.accepted);
  }
}

TEST(DeviceCheck, APrinterThatDoesNotIdentifyItselfIsClearedAndTriedAgain) {
  PrinterRig rig;
  rig.port.Script(kAskModelId, "");
  rig.Open();
  Delay(11'000);
  EXPECT_EQ(rig.State(), kError);
  EXPECT_EQ(fakes::CountLogged("AfterCare,Check,Clear"), 2u);
  EXPECT_EQ(rig.port.PortLockCount(), 0u);

  rig.port.Unscript(kAskModelId);
  rig.port.TakeWritten();
  Delay(9000);
  EXPECT_EQ(rig.port.TakeWritten(), "");
  EXPECT_TRUE(rig.AwaitState(kReady, 2000));
}

TEST(DeviceCheck, ASilentPrinterGetsZerosUntilItAnswers) {
  PrinterRig rig;
  rig.port.Script(kAskOffline, "");
  rig.Open();
  Delay(4900);
  EXPECT_EQ(rig.port.TakeWritten(), kAskOffline);
  EXPECT_EQ(rig.State(), kError);  // as monitoring reports a printer that nobody has checked yet
  rig.port.Unscript(kAskOffline);
  ASSERT_TRUE(rig.AwaitState(kReady));
  EXPECT_THAT(rig.port.TakeWritten(), StartsWith(std::string(65536, '\0') + kAskOffline + kIdentify));
}

TEST(DeviceCheck, AnOfflinePrinterTellsWhyAndIsCheckedOnceItIsBack) {
  PrinterRig rig;
  rig.printer.SetCoverOpen(true);
  rig.port.power = PowerState::Offline;
  rig.port.Script("\x10\x04\x01\x00"sv, "");
  rig.Open();
  Delay(5000);
  EXPECT_EQ(rig.State(), kError);
  ASSERT_THAT(rig.Events(PHE_ID_OFFLINE_STATE), Not(IsEmpty()));
  EXPECT_EQ(rig.Events(PHE_ID_OFFLINE_STATE)[0], (Bytes{0, 0x04, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
  const std::string written = rig.port.TakeWritten();
  EXPECT_THAT(written, StartsWith(kAskOffline + "\x10\x14\x12\x00\x00\x10\x14\x12\x00\x03"s));
  EXPECT_THAT(written, EndsWith("\x10\x04\x08\x03\x10\x14\x14\x00\x00\x01\x08"s));

  rig.printer.SetCoverOpen(false);
  rig.port.power = PowerState::Ready;
  EXPECT_TRUE(rig.AwaitState(kReady, 2000));
}

TEST(DeviceCheck, PowerThatReturnsDuringARunQueuesAtMostThreeMore) {
  PrinterRig rig;
  rig.printer.SetCoverOpen(true);
  rig.port.power = PowerState::Offline;
  // Unanswered, reading the state takes its time.
  for (const char* request : {"\x01\x00", "\x02\x00", "\x03\x00", "\x04\x00", "\x05\x00", "\x06\x00", "\x00\x01",
                              "\x00\x02", "\x07\x01", "\x07\x02", "\x08\x01", "\x08\x02", "\x08\x03"}) {
    rig.port.Script("\x10\x04"s + std::string(request, 2), "");
  }
  rig.Open();
  Delay(1000);
  for (int comeback = 0; comeback < 5; ++comeback) {  // each one a request for a full run
    rig.port.power = PowerState::Ready;
    Delay(200);
    rig.port.power = PowerState::Offline;
    Delay(200);
  }
  Delay(40'000);
  EXPECT_EQ(fakes::CountLogged("DeviceCheckThread,Prepare Device Using,Start"), 4u);
  EXPECT_EQ(fakes::CountLogged("IsNextDeviceCheck,Prepare Device Using,Queue,3"), 1u);
  EXPECT_EQ(fakes::CountLogged("IsNextDeviceCheck,Prepare Device Using,Queue,1"), 1u);
}

// The triggers do not hear the power reports of a run, so a run that fails over a power cycle is the one to repeat.
TEST(DeviceCheck, ARunThatFailsOverAPowerCycleIsRepeated) {
  constexpr std::string_view kRunStart = "DeviceCheckThread,Prepare Device Using,Start";
  PrinterRig rig;
  rig.Open();
  ASSERT_TRUE(rig.AwaitState(kReady));
  rig.port.Script(kAskOffline, "");
  rig.SetPower(false);
  Delay(500);
  rig.SetPower(true);
  Delay(1000);  // the run waits for the answer to its request
  const size_t runs = fakes::CountLogged(kRunStart);
  rig.SetPower(false);  // the zeros after the request, and the cancel after them, find the printer off
  Delay(15'000);
  rig.port.Unscript(kAskOffline);
  rig.SetPower(true);  // in time for the clear
  Delay(4000);
  EXPECT_EQ(fakes::CountLogged("AfterCare,Check,Cancel"), 1u);
  EXPECT_EQ(fakes::CountLogged("AfterCare,Check,Clear"), 1u);
  EXPECT_TRUE(rig.AwaitState(kReady, 10'000));
  EXPECT_EQ(fakes::CountLogged(kRunStart), runs + 1);
  EXPECT_EQ(rig.port.PortLockCount(), 0u);
}

// No report comes when a port that held its bytes back takes them again, as after the host's suspend and resume.
TEST(DeviceCheck, ARunWhoseRequestDidNotGoOutIsRepeated) {
  constexpr std::string_view kRunStart = "DeviceCheckThread,Prepare Device Using,Start";
  PrinterRig rig;
  rig.port.room = 0;
  rig.Open();
  Delay(16'000);  // the request, the cancel and the clear each wait in vain
  EXPECT_EQ(rig.State(), kNotReady);
  EXPECT_EQ(fakes::CountLogged(kRunStart), 1u);
  rig.port.room = SIZE_MAX;
  EXPECT_TRUE(rig.AwaitState(kReady, 15'000));
  EXPECT_EQ(fakes::CountLogged(kRunStart), 2u);
  EXPECT_EQ(rig.port.PortLockCount(), 0u);
}

// Another host holds the printer, and the run waits for it.
TEST(DeviceCheck, ARunThatWaitsForThePortEndsWhenThePrinterGoes) {
  constexpr std::string_view kWait = "DeviceCheckThread,Prepare Device Using,for Wait.";
  constexpr std::string_view kEnd = "DeviceCheckThread,Prepare Device Using,End,power off";
  for (const PowerState power : {PowerState::PowerOff, PowerState::LineDown}) {
    SCOPED_TRACE(static_cast<int>(power));
    Bench bench;
    bench.port.lockError = error::kTimeout;
    ASSERT_EQ(bench.Open(), 0u);
    bench.Pass(2500);
    const size_t waits = fakes::CountLogged(kWait);
    const size_t ends = fakes::CountLogged(kEnd);
    EXPECT_GE(waits, 2u);

    bench.port.power = power;
    bench.Pass(3000);
    EXPECT_GT(fakes::CountLogged(kEnd), ends);  // a run queued meanwhile finds the printer gone as well
    EXPECT_EQ(fakes::CountLogged(kWait), waits);
    EXPECT_EQ(bench.Read(PH_GET_DEVICE_STATE), kNotReady);
    EXPECT_EQ(bench.port.printer.Received().size(), 0u);
  }
}

// A serial line can go down while the run lets the selected printer settle.
TEST(DeviceCheck, ALineThatGoesDownOnceThePortIsHeldEndsTheRunAndFreesThePort) {
  PrinterRig rig({}, Type::Serial);
  rig.Open();
  Delay(200);
  rig.port.power = PowerState::LineDown;
  Delay(2000);
  EXPECT_EQ(rig.port.TakeWritten(), kSelect);
  EXPECT_EQ(fakes::CountLogged("CheckOffline,Check"), 0u);
  EXPECT_EQ(fakes::CountLogged("AfterCare,Check"), 0u);
  EXPECT_EQ(rig.State(), kNotReady);
  EXPECT_EQ(rig.port.PortLockCount(), 0u);
}

TEST(DeviceCheck, APrinterThatIgnoresCommandsIsNotIdentified) {
  PrinterRig rig;
  rig.port.Script(kAskOffline, "\x39\x50\x40\x00\x12"sv);
  rig.Open();
  Delay(2000);
  EXPECT_NE(rig.State(), kReady);
  EXPECT_THAT(rig.port.TakeWritten(), Not(HasSubstr(kAskModelId)));
}

// Noise can pass for a report that the printer ignores commands, and only the printer's restart puts that right: also
// when the run under way is the only one to hear of the restart.
TEST(DeviceCheck, APowerCycleDuringARunForgetsWhatThePrinterReportedBefore) {
  PrinterRig rig;
  rig.port.Script(kAskOffline, "\x39\x50\x40\x00"sv);  // that status, and no answer to the request
  rig.Open();
  Delay(1000);  // the run waits for the answer
  rig.port.Unscript(kAskOffline);
  rig.SetPower(false);
  Delay(500);
  rig.SetPower(true);
  EXPECT_TRUE(rig.AwaitState(kReady, 30'000));
  EXPECT_EQ(rig.port.PortLockCount(), 0u);
}

TEST(DeviceCheck, SwitchesTheNoticesOnAndWaitsForTheRestart) {
  PrinterRig rig({}, Type::Usb, {.noticesOn = false});
  rig.Open();
  Delay(3000);
  EXPECT_EQ(rig.printer.MemorySwitch(1), "00000001");
  EXPECT_EQ(rig.printer.MemorySwitch(8), "00000001");
  rig.port.power = PowerState::PowerOff;
  Delay(500);
  EXPECT_EQ(rig.State(), kIdentified);
  rig.port.power = PowerState::Ready;
  EXPECT_TRUE(rig.AwaitState(kReady, 1000));
  EXPECT_EQ(rig.printer.Restarts(), 1);
}

TEST(DeviceCheck, WritesTheFactoryRecordBackWithItsNoticeBits) {
  const std::string read = "\x1D\x28\x43\x05\x00\x00\x02\x80\x23\x34"s;
  const auto write = [](char length) { return "\x1D\x28\x43"s + length + "\x00\x00\x01\x80\x23\x34"s; };
  const std::pair<std::string, std::string> cases[] = {
      {"_\0"s, write(6) + "\x42"},
      {"_\x01\xE9\x17z\0"s, write(9) + "\x43\xE9\x17z"},
      {"\x37\x70\x40\x20!\0"s, "\x06" + write(7) + "\x62!"},
      {"\x37\x70\x00"s, "\x06"},
      {"_" + std::string(80, 'x') + '\0', ""},  // too long to be written back whole
  };
  for (const auto& [answer, expected] : cases) {
    PrinterRig rig({{"PowerOnNotice", "Type", "Factory"}, {"SetMSW", "StatusNotice", "0"}}, Type::Usb,
                   {.noticesOn = false});
    rig.port.Script(read, answer);
    rig.Open();
    Delay(1000);
    EXPECT_THAT(rig.port.TakeWritten(), EndsWith("\x1D\x49\x71\x1C\x7C\x7F\x2A\x01\x6B\x80\x00\x00"s + read + expected +
                                                 "\x1C\x7C\x7F\x2A\x02\x39\x01\x00\x00"s));
  }
}

TEST(DeviceCheck, OnlyAnUnansweredNoticeQuestionFailsTheSetUp) {
  PrinterRig rig;
  rig.port.Script(kAskSwitch1, "");
  rig.Open();
  Delay(6000);
  EXPECT_EQ(rig.State(), kError);
  EXPECT_THAT(rig.port.TakeWritten(), HasSubstr(kAskSwitch1 + kAfterCare));

  rig.port.Script(kAskSwitch1, "\x37\x21\0"sv);  // too short to hold the bit
  rig.port.Script(kAskColumnMode,
                  "\x37\x27"
                  "12\x1F"
                  "5\0"sv);
  rig.port.Script(kAskDeflate, "\x2A");
  rig.port.Script("\x1D\x49\x6E", "=\0"sv);
  ASSERT_TRUE(rig.AwaitState(kReady));
  EXPECT_EQ(rig.printer.Restarts(), 0);
  EXPECT_EQ(rig.Number(u"/Id.CustomValue.Column.Mode"), std::nullopt);
  EXPECT_EQ(rig.Number(u"/Port.DeflateSupport"), 0u);
  EXPECT_EQ(rig.Number(u"/Port.Resolution"), std::nullopt);
}

TEST(DeviceCheck, ACloseEndsARunInEveryWait) {
  const std::function<void(PrinterRig&)> troubles[] = {
      [](PrinterRig& rig) { rig.SetPower(false); },
      [](PrinterRig& rig) { rig.port.room = 0; },
      [](PrinterRig& rig) { rig.port.Script(kAskOffline, ""); },
      [](PrinterRig& rig) { rig.port.Script(kAskName, ""); },
      [](PrinterRig& rig) { rig.port.Script(kAskModelId, "\x2B"); },  // the pause before the next try
      [](PrinterRig&) {},                                             // the restart
  };
  for (const auto& trouble : troubles) {
    PrinterRig rig({}, Type::Usb, {.noticesOn = false});
    trouble(rig);
    rig.Open();
    Delay(2500);
    const uint64_t start = sim::Now();
    rig.Close();
    EXPECT_LE(sim::Now() - start, 1000u);
    EXPECT_THAT(sim::RunningThreads(), IsEmpty());
    EXPECT_EQ(rig.port.PortLockCount(), 0u);
  }
}

}  // namespace
}  // namespace ulvermon::rig
