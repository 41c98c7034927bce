/*
 * Sends reports from the fake port below and checks the status that the opened port then gives the
 * printer in the fake spooler. What one report sets lasts until another changes it, so rows of a
 * table may build on each other and their order matters. Time is simulated: Pass() moves it to
 * just before, and then onto, the moment at which a power-off must show, which makes the limits
 * exact to the millisecond.
 */
#include <array>
#include <optional>
#include <string>

#include "base/text.h"
#include "monitor_fixture.h"

namespace ulvermon {
namespace {

using namespace platform::printer_status;

class Events : public MonitorTest {
 protected:
  void SetUp() override { Open(); }
  void EmitShort(uint32_t eventId, uint16_t value) { below_.Emit(eventId, ImageOf(value)); }
};

TEST_F(Events, AutomaticStatusSetsAndClearsItsBits) {
  // Each report replaces the last, so a row also shows that the bit of the row before is gone. The
  // final row holds bits that show nothing and leaves the status at 0 for the inks.
  const std::pair<uint32_t, uint32_t> cases[] = {
      {0x20, kDoorOpen},
      {0x40, kManualFeed},
      {0x08, kOffline},
      {0x40000, kPaperOut},
      {0x80000, kPaperOut},
      {0x400, kUserIntervention},
      {0x800, kUserIntervention},
      {0x2000, kUserIntervention},
      {0x4000, kUserIntervention},
      {0x31014, 0},
  };
  for (const auto& [asb, status] : cases) {
    below_.EmitWords(PHE_DATA_ASB, {asb});
    EXPECT_EQ(Status(), status) << asb;
  }
  // 0x1 alone gives kTonerLow and 0x2 gives kNoToner; 0x3 has both bits, and kNoToner replaces
  // kTonerLow.
  const std::pair<uint16_t, uint32_t> inks[] = {
      {0x1, kTonerLow}, {0x100, kTonerLow}, {0x1000, kTonerLow}, {0x2, kNoToner}, {0x4, kNoToner},
      {0x8, kNoToner},  {0x200, kNoToner},  {0x2000, kNoToner},  {0x3, kNoToner}, {0x10, 0},
  };
  for (const auto& [ink, status] : inks) {
    EmitShort(PHE_DATA_ASB_INK, ink);
    EXPECT_EQ(Status(), status) << ink;
  }
}

TEST_F(Events, TheOfflineRecordSetsAndClearsItsBits) {
  const std::tuple<size_t, uint8_t, uint32_t> cases[] = {
      {1, 0x04, kDoorOpen},         {1, 0x08, kManualFeed | kOffline},
      {3, 0x20, kPaperOut},         {3, 0x40, kPaperOut},
      {2, 0x04, kUserIntervention}, {2, 0x08, kUserIntervention},
      {2, 0x20, kUserIntervention}, {2, 0x40, kUserIntervention},
      {8, 0x0C, kNoToner},          {8, 0x20, kNoToner},
      {9, 0x08, kNoToner},          {8, 0x04, kTonerLow},
      {9, 0x04, kTonerLow},         {4, 0xFF, 0},
  };
  for (const auto& [offset, value, status] : cases) {
    // The record starts from zeros each time, so that a single byte decides. 0x0C at offset 8
    // includes 0x04, which alone gives kTonerLow, and again kNoToner wins.
    std::array<uint8_t, 13> record{};
    record[offset] = value;
    below_.Emit(PHE_ID_OFFLINE_STATE, record);
    EXPECT_EQ(Status(), status) << offset;
  }
}

TEST_F(Events, DeviceStatesReplaceOrAmendTheStatus) {
  ASSERT_TRUE(Start(7));
  // State 4 adds its bits to kPrinting, while 2, 3, 5 and 7 replace it. State 1 brings kPrinting
  // back because job 7 is still open.
  const std::pair<uint32_t, uint32_t> steps[] = {
      {4, kPrinting | kNotAvailable | kOffline},
      {1, kPrinting},
      {6, kPrinting},
      {2, kNotAvailable},
      {3, kInitializing},
      {5, kNotAvailable},
      {1, kPrinting},
      {7, kNotAvailable},
  };
  for (const auto& [state, status] : steps) {
    below_.SetDeviceState(state);
    EXPECT_EQ(Status(), status) << state;
  }
}

TEST_F(Events, AReconnectionReadsTheDeviceAgain) {
  below_.EmitWords(PHE_CONNECTION_STATE, {2});
  EXPECT_EQ(Status(), kNotAvailable);
  below_.EmitWords(PHE_CONNECTION_STATE, {1});
  EXPECT_EQ(Status(), 0U);
}

TEST_F(Events, OnlyPrintersThatTheDeviceCanServeAreAvailable) {
  const std::tuple<const char16_t*, const char16_t*, uint32_t> cases[] = {
      {u"VORAN QX-K510 Receipt", u"QX-K420", 0},
      {u"VORAN QX-K510 Receipt", u"QX-K430", kNotAvailable},
      {u"VORAN QX-R4550R5050 Receipt", u"QX-R5050", 0},
      {u"VORAN QX-R4550R5050 Receipt", u"QX-R4650", 0},
      {u"VORAN QX-R4550R5050 Receipt", u"QX-R4850", kNotAvailable},
      {u"VORAN QX-K420 Receipt", u"", kNotAvailable},
  };
  // This printer is passed over: the blank after the comma makes its port name differ, whereas the
  // lower-case name given to the printer below still matches.
  Spooler().AddPrinter({.name = u"Elsewhere", .portNames = u"LPT1, WLNPRT001", .status = kPaused});
  for (const auto& [driver, device, status] : cases) {
    // The printer starts paused, so an expected 0 shows that the status was really written.
    Spooler().AddPrinter({.portNames = u"LPT1,wlnprt001", .driverName = driver, .status = kPaused});
    below_.Emit(PHE_ID_DEVICE_CHANGED, BytesFromText(device));
    EXPECT_EQ(Status(), status) << ToUtf8(device);
  }
  EXPECT_THAT(Spooler().StatusHistory(u"Elsewhere"), IsEmpty());
}

TEST_F(Events, AStatusIsWrittenOnlyWhenItDiffersAndAFailureIsLogged) {
  const uint32_t opens = Spooler().Calls(fakes::SpoolerCall::Open);
  below_.EmitWords(PHE_DATA_ASB, {0});
  EXPECT_EQ(Spooler().Calls(fakes::SpoolerCall::Open), opens);
  Spooler().Fail(fakes::SpoolerCall::SetStatus, 5, 1);
  below_.EmitWords(PHE_DATA_ASB, {0x40});
  EXPECT_TRUE(WasLogged("-- LM::UpdatePrinterStatus(Till, 00000020) SetPrinter failed <00000005>"));
}

TEST_F(Events, ADeviceThatWorksOfflineShowsOnlyRealObstacles) {
  Spooler().AddPrinter({.name = u"Labels", .driverName = u"VORAN QX-K420 Label"});
  below_.EmitWords(PHE_DATA_ASB, {0x40008});
  const std::optional<std::u16string> others[] = {std::nullopt, u"0", u"2"};
  for (const auto& setting : others) {
    below_.SetProperty(u"/Id.CustomValue.OfflineCommandExecute", setting);
    EmitShort(PHE_DATA_ASB_EXT, 0);
    EXPECT_EQ(Status(), kOffline | kPaperOut) << ToUtf8(setting.value_or(u"none"));
  }

  below_.SetProperty(u"/Id.CustomValue.OfflineCommandExecute", u"1");
  // Extended bit 0x04 lets the obstacles (0x90, offline and paper out) show on the receipt
  // printer, 0x08 on the label printer and 0x10 on both; 0 hides them although the last ASB still
  // reports them.
  const std::tuple<uint16_t, uint32_t, uint32_t> cases[] = {
      {0, 0, 0}, {0x04, 0x90, 0}, {0x08, 0, 0x90}, {0x10, 0x90, 0x90}};
  for (const auto& [extended, receipt, label] : cases) {
    EmitShort(PHE_DATA_ASB_EXT, extended);
    EXPECT_EQ(Status(), receipt);
    EXPECT_EQ(Spooler().Printer(u"Labels").status, label);
  }

  // A serial printer that has lost its power executes nothing.
  EmitShort(PHE_DATA_ASB_EXT, 0);
  below_.SetProperty(u"/PortType", u"COM");
  below_.SetPower(false);
  // Outside a job kOffline would otherwise show at once. Here nothing shows until the full 10,000
  // ms are over, and then the hidden ASB bits return along with kNotAvailable.
  Pass(9999);
  EXPECT_EQ(Status(), 0U);
  Pass(1);
  EXPECT_EQ(Status(), kNotAvailable | kOffline | kPaperOut);

  // Until the device tells its extended status again.
  below_.SetPower(true);
  EXPECT_EQ(Status(), kOffline | kPaperOut);
  EmitShort(PHE_DATA_ASB_EXT, 0);
  EXPECT_EQ(Status(), 0U);
}

// Power is off only when both low bits are set. Once it is back, the device state says what shows: only a device
// that is ready or identifying itself is available again.
TEST_F(Events, PowerReturnsWithAnyOtherReport) {
  const std::tuple<uint32_t, uint32_t, uint32_t> cases[] = {
      {1, 1, 0},
      {1, 2, 0},
      {3, 1, kInitializing},
      {2, 1, kNotAvailable},
      {4, 1, kNotAvailable},  // its own offline bit goes with the power-off's
      {5, 1, kNotAvailable},
      {7, 1, kNotAvailable},
      {0, 1, kNotAvailable},  // keeps what it had
  };
  for (const auto& [state, power, status] : cases) {
    below_.SetDeviceState(state);
    below_.SetPower(false);
    // Long enough for kNotAvailable to be set as well, so that the return of power has both bits
    // to deal with.
    Pass(10'000);
    below_.SetPowerState(power);
    Pass(10'000);
    EXPECT_EQ(Status(), status) << state << " " << power;
  }

  // The bits above those two say nothing of the power.
  below_.SetDeviceState(1);
  below_.SetPowerState(0x7);
  EXPECT_EQ(Status(), kOffline);
}

// A report of any size but four bytes says nothing of the power: neither that it is back nor that it is gone.
TEST_F(Events, APowerReportOfAnotherSizeChangesNoStatus) {
  for (const bool on : {false, true}) {
    below_.SetPower(on);
    Pass(10'000);
    // Read once the power-off has run its course, so that a later change could come only from the
    // malformed report.
    const uint32_t status = Status();
    for (const Bytes& report : {Bytes{}, Bytes{0}, Bytes{3, 0}, Bytes{0, 0, 0}, Bytes{3, 0, 0, 0, 0}}) {
      below_.Emit(PHE_PORT_POWER, report);
      Pass(10'000);
      EXPECT_EQ(Status(), status) << on << " " << report.size();
    }
  }
}

TEST_F(Events, APowerOffDuringAJobShowsInTwoSteps) {
  below_.SetProperty(u"/Control.TimeoutPowerOff", u"5000");
  ASSERT_TRUE(Start(7));
  below_.SetPower(false);
  // The power is back 1 ms before the 700 ms grace time ends, so the job shows no trace of it.
  Pass(699);
  below_.SetPower(true);
  Pass(10'000);
  EXPECT_EQ(Status(), kPrinting);

  below_.SetPower(false);
  Pass(699);
  EXPECT_EQ(Status(), kPrinting);
  Pass(1);
  EXPECT_EQ(Status(), kPrinting | kOffline);
  // kNotAvailable now falls 5000 ms after this second report, 5700 ms after the first, while
  // kOffline stays.
  below_.SetPower(false);  // starts the timing over
  Pass(4999);
  EXPECT_EQ(Status(), kPrinting | kOffline);
  Pass(1);
  EXPECT_EQ(Status(), kPrinting | kOffline | kNotAvailable);
  below_.SetPower(true);
  EXPECT_EQ(Status(), kPrinting);
}

TEST_F(Events, APowerOffTimeBelowTheGraceTimeDoesNotWrap) {
  // The wait after the grace time is what remains of the timeout, here 699 - 700 = -1, which in
  // unsigned arithmetic would be enormous. It must count as no wait, so that kNotAvailable shows
  // at 700 ms.
  below_.SetProperty(u"/Control.TimeoutPowerOff", u"699");
  below_.SetPower(false);
  EXPECT_EQ(Status(), kOffline);
  Pass(700);
  EXPECT_EQ(Status(), kOffline | kNotAvailable);
}

TEST_F(Events, PowerEventsThatRaceTheHandlerNeitherDeadlockNorLeaveItsMark) {
  // 1400 is twice the 700 ms grace time, so the handler's two steps fall at 700 and 1400 ms, where
  // the random delays of 0, 700 or 1400 ms can meet them.
  below_.SetProperty(u"/Control.TimeoutPowerOff", u"1400");
  for (int round = 0; round < 200; ++round) {
    below_.SetPower(false);
    platform::Delay(700 * sim::Random(3));  // to the very moments at which the handler wants the lock
    // About half the rounds leave the power off, so that the next power-off may find this round's
    // handler still running.
    if (sim::Random(2) == 0) continue;
    below_.SetPower(true);
    sim::Settle();
    ASSERT_EQ(Status(), 0U);
  }
}

TEST_F(Events, AThreadThatCannotStartIsLogged) {
  RefuseThreads(true);
  below_.SetPower(false);
  EXPECT_TRUE(WasLogged("-- OnPortPower::CreateThread(NULL, 0, OffOfflineHandler, this, 0, NULL) = <"));
  RefuseThreads(false);
  below_.SetPower(false);
  Pass(10'000);
  EXPECT_EQ(Status(), kOffline | kNotAvailable);
}

TEST_F(Events, NoEventOfAnyFormBreaksThePort) {
  // With four bytes 0x20 would show kDoorOpen; with three or five it must show nothing.
  below_.Emit(PHE_DATA_ASB, Bytes{0x20, 0, 0});
  below_.Emit(PHE_DATA_ASB, Bytes{0x20, 0, 0, 0, 0});
  below_.Emit(0x1234, Bytes{1}, PHE_DATA_ASB);
  EXPECT_EQ(Status(), 0U);
  EXPECT_TRUE(WasLogged("** CDeviceManager::EventHandler(00001234) Unhandled event ID"));

  const std::vector<uint32_t> ids = below_.Registrations();
  for (int round = 0; round < 3000; ++round) {
    // Half the reports are 4 or 20 bytes long, the others 0 to 39. About two bytes in three are
    // zero and many of the rest are below 8, so that random data often resembles a real report.
    Bytes data(sim::Random(2) == 0 ? 4 + 16 * sim::Random(2) : sim::Random(40));
    for (uint8_t& byte : data) byte = sim::Random(3) == 0 ? sim::Random(sim::Random(2) == 0 ? 8 : 256) : 0;
    below_.Emit(ids[sim::Random(ids.size())], data);
  }
  // The reconnection reads the device's states afresh, which clears what the random reports left,
  // so that the job can start and the status can end at 0.
  below_.EmitWords(PHE_CONNECTION_STATE, {1});
  Print(7);
  Pass(100);
  EXPECT_EQ(Paper(), "receipt");
  EXPECT_EQ(Status(), 0U);
}

}  // namespace
}  // namespace ulvermon
