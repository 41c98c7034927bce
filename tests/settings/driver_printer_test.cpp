#include "settings/driver_printer.h"

#include "settings/settings_fixture.h"

namespace ulvermon {
namespace {

using fakes::SpoolerCall;
using testing::ElementsAre;
using testing::FieldsAre;
namespace data_type = platform::data_type;

using DriverPrinter = SettingsTest;

const Bytes kCommand{0x1B, 0x40};

TEST_F(DriverPrinter, ARefusedWriteIsRepeatedOnAHandleOfItsOwn) {
  const auto weak = Open(platform::PrinterAccess::Use);
  {
    CDriverPrinter printer(weak.Handle());
    EXPECT_TRUE(printer.SetDriverDataVector(u"v", data_type::kBinary, kCommand));
    EXPECT_EQ(spooler_.OpenHandles(), 3u);
  }
  EXPECT_EQ(Stored(u"v"), (platform::PrinterData{data_type::kBinary, kCommand}));
  EXPECT_TRUE(weak.Info());
}

TEST_F(DriverPrinter, OnlyARefusalIsRepeatedAndOnlyOnce) {
  for (const auto& [code, attempts] : {std::pair{error::kAccessDenied, 2u}, {error::kGenFailure, 1u}}) {
    const uint32_t before = spooler_.Calls(SpoolerCall::WriteData);
    spooler_.Fail(SpoolerCall::WriteData, code);
    EXPECT_FALSE(CDriverPrinter(printer_.Handle()).SetDriverDataVector(u"v", data_type::kBinary, kCommand));
    EXPECT_EQ(spooler_.Calls(SpoolerCall::WriteData) - before, attempts);
  }
}

TEST_F(DriverPrinter, AFailedOpenOrCloseKeepsTheHandle) {
  Put(u"v", data_type::kBinary, kCommand);
  CDriverPrinter printer(printer_.Handle());
  spooler_.Fail(SpoolerCall::Open, error::kAccessDenied, 1);
  EXPECT_FALSE(printer.Open());
  EXPECT_TRUE(printer.GetDriverData(u"v"));

  EXPECT_TRUE(printer.Open());
  spooler_.Fail(SpoolerCall::Close, error::kGenFailure, 1);
  EXPECT_FALSE(printer.Close());
  EXPECT_TRUE(printer.GetDriverData(u"v"));

  EXPECT_TRUE(printer.Close());
  EXPECT_FALSE(printer.GetDriverData(u"v"));
  EXPECT_FALSE(printer.Open());
}

TEST_F(DriverPrinter, AnEmptyValueIsWrittenButReadsAsMissing) {
  CDriverPrinter printer(printer_.Handle());
  EXPECT_TRUE(printer.SetDriverDataVector(u"v", data_type::kBinary, {}));
  EXPECT_EQ(Stored(u"v"), (platform::PrinterData{data_type::kBinary, {}}));
  EXPECT_FALSE(printer.GetDriverData(u"v"));
}

TEST_F(DriverPrinter, ARawJobGoesOnlyToAPrinterWithoutTrouble) {
  using namespace platform::printer_status;
  CDriverPrinter printer(printer_.Handle());
  EXPECT_FALSE(printer.WriteRaw({}));
  for (const uint32_t status : {kPaused, kOffline, kTonerLow | kPaperOut}) {
    printer_.SetStatus(status);
    EXPECT_FALSE(printer.WriteRaw(kCommand)) << status;
  }
  for (const uint32_t status : {0u, kTonerLow}) {
    printer_.SetStatus(status);
    EXPECT_EQ(printer.WriteRaw(kCommand), 2u) << status;
  }
  const auto job = FieldsAre(u"Command Analyzer", u"RAW", kCommand, 1, true);
  EXPECT_THAT(spooler_.Documents(), ElementsAre(job, job));
}

TEST_F(DriverPrinter, AFailedRawJobEndsWhateverItBegan) {
  CDriverPrinter printer(printer_.Handle());
  using enum SpoolerCall;
  for (const auto call : {ReadPrinter, BeginDocument, BeginPage, Write}) {
    spooler_.Fail(call, error::kGenFailure, 1);
    EXPECT_FALSE(printer.WriteRaw(kCommand));
  }
  using testing::_;
  EXPECT_THAT(spooler_.Documents(), ElementsAre(FieldsAre(_, _, Bytes{}, 0, true), FieldsAre(_, _, Bytes{}, 1, true)));
}

}  // namespace
}  // namespace ulvermon
