/*
 * Runs the printer wrapper against a fake spooler that wrapper and tests share. Set-up clears the
 * fake and adds one printer; a test then prepares failures, jobs or ports on the fake, calls
 * through Printer and compares the answers, the last error and what the fake recorded. Tear-down
 * looks for open handles, unmatched reverts and uses of stale handles, so a test that leaks fails
 * even when its own expectations hold.
 */
#include "platform/spooler.h"

#include <gmock/gmock.h>

#include "base/error_codes.h"
#include "fakes/spooler.h"
#include "platform/last_error.h"

namespace ulvermon::platform {
namespace {

using fakes::Spooler;
using fakes::SpoolerCall;
using testing::ElementsAre;
using testing::IsEmpty;

class SpoolerContract : public testing::Test {
 protected:
  void SetUp() override {
    Spooler().Reset();
    Spooler().AddPrinter({u"Caf\u00e9", u"LPT1:,WLNPRT001", u"Receipt driver", u"Receipt monitor", 0x840, 0x80});
  }

  // Locals of the test body are destroyed before this runs, so a Printer held there has closed its
  // handle by now. A test that makes that close fail has to reset the fake itself.
  void TearDown() override {
    EXPECT_EQ(Spooler().OpenHandles(), 0u);
    EXPECT_EQ(Spooler().UnbalancedReverts(), 0);
    EXPECT_EQ(Spooler().StaleHandleUses(), 0u);
  }

  static Printer OpenCafe(PrinterAccess access = PrinterAccess::All) {
    return Printer::Open(u"Caf\u00e9", access).value();
  }
};

TEST_F(SpoolerContract, AnOwnedHandleIsClosedOnceAndABorrowedOneNever) {
  Printer owner = OpenCafe();
  // Closing a borrowed printer reports success but leaves the handle open, since the owner still
  // has it to hand on two lines below.
  EXPECT_TRUE(Printer::Borrow(owner.Handle()).Close());
  Printer heir = OpenCafe();
  // Two handles are open here. The assignment has to close the one that heir held before it takes
  // over the owner's, which leaves one.
  heir = std::move(owner);
  EXPECT_EQ(Spooler().OpenHandles(), 1u);

  // The last argument limits the failure to one call. A close that fails must keep the handle, so
  // that Info still works and a second Close can succeed.
  Spooler().Fail(SpoolerCall::Close, error::kGenFailure, 1);
  EXPECT_FALSE(heir.Close());
  EXPECT_TRUE(heir.Info());
  EXPECT_TRUE(heir.Close());
  EXPECT_FALSE(heir.Info());
  EXPECT_EQ(LastError(), error::kInvalidHandle);
}

TEST_F(SpoolerContract, DestructorsKeepTheLastError) {
  {
    // Declared before the printer, so destroyed after it: the handle is closed while the spooler's
    // identity is still in force, and the revert comes last. Neither step may replace the error
    // code set at the end of the block.
    SpoolerIdentity asSpooler;
    const Printer printer = OpenCafe();
    Spooler().Fail(SpoolerCall::Close, error::kGenFailure);
    SetLastErrorCode(error::kPrintCancelled);
  }
  EXPECT_EQ(LastError(), error::kPrintCancelled);
  Spooler().Reset();  // drops the handle that could not be closed
}

TEST_F(SpoolerContract, IdentitiesNest) {
  Spooler().DenyClientsFullAccess();
  {
    // The end of the inner identity must not bring the client back. Full access is denied to
    // clients, so the open after it succeeds only while the outer identity holds.
    SpoolerIdentity outer;
    { SpoolerIdentity inner; }
    EXPECT_TRUE(Printer::Open(u"Caf\u00e9", PrinterAccess::All));
  }
  EXPECT_FALSE(Printer::Open(u"Caf\u00e9", PrinterAccess::All));
  EXPECT_EQ(LastError(), error::kAccessDenied);
}

// The client's identity can come back before the end of the scope, once: the destructor then has nothing to do.
TEST_F(SpoolerContract, AnIdentityCanBeRestoredEarly) {
  Spooler().DenyClientsFullAccess();
  SpoolerIdentity asSpooler;
  EXPECT_TRUE(Printer::Open(u"Caf\u00e9", PrinterAccess::All));
  SetLastErrorCode(error::kPrintCancelled);
  EXPECT_TRUE(asSpooler.Restore());
  EXPECT_EQ(LastError(), error::kPrintCancelled);
  EXPECT_FALSE(Printer::Open(u"Caf\u00e9", PrinterAccess::All));
  // A second call still reports success but must not revert again, which tear-down would count as
  // unbalanced.
  EXPECT_TRUE(asSpooler.Restore());
}

TEST_F(SpoolerContract, EachLevelFillsItsOwnFields) {
  const Printer printer = OpenCafe(PrinterAccess::Use);
  // Without a level, all five fields are filled. NameAndAttributes leaves the port, driver and
  // status empty or zero, and Status gives 0x80 alone, so a caller that reads a field outside its
  // level gets a blank and no error.
  EXPECT_EQ(printer.Info(), (PrinterInfo{u"Caf\u00e9", u"LPT1:,WLNPRT001", u"Receipt driver", 0x840, 0x80}));
  EXPECT_EQ(printer.Info(PrinterInfoLevel::NameAndAttributes), (PrinterInfo{u"Caf\u00e9", u"", u"", 0x840, 0}));
  EXPECT_EQ(printer.Info(PrinterInfoLevel::Status), (PrinterInfo{.status = 0x80}));
  EXPECT_EQ(printer.DriverMonitorName(), u"Receipt monitor");

  Spooler().AddPrinter({.name = u"Plain", .monitorName = u""});
  EXPECT_EQ(Printer::Open(u"Plain", PrinterAccess::Use)->DriverMonitorName(), u"");
}

TEST_F(SpoolerContract, ChangingAPrinterTakesFullAccess) {
  EXPECT_FALSE(OpenCafe(PrinterAccess::Use).SetStatus(0));
  EXPECT_EQ(LastError(), error::kAccessDenied);

  const Printer printer = OpenCafe();
  EXPECT_TRUE(printer.SetStatus(printer_status::kPaperOut));
  EXPECT_TRUE(printer.SetPortName(u"USB001"));
  EXPECT_TRUE(printer.UpdateDirectoryEntry());
  // The new status replaces the old one: 0x80 becomes 0x10, not 0x90.
  EXPECT_EQ(printer.Info(), (PrinterInfo{u"Caf\u00e9", u"USB001", u"Receipt driver", 0x840, 0x10}));
}

TEST_F(SpoolerContract, ListsPrintersAndPorts) {
  // The fake keeps ports apart from printers, so the port named by the printer from set-up does
  // not appear here.
  EXPECT_THAT(ListPorts(), IsEmpty());
  // A name of 1000 characters makes the answer long enough to expose a listing that relies on a
  // small fixed buffer.
  Spooler().AddPrinter({.name = std::u16string(1000, u'n')});
  Spooler().AddPort(u"COM1:", u"Local Port");
  Spooler().AddPort(u"IP_1", u"tcpmon.dll");
  EXPECT_THAT(ListLocalPrinters(),
              ElementsAre(Spooler().Printer(u"Caf\u00e9"), Spooler().Printer(std::u16string(1000, u'n'))));
  EXPECT_THAT(ListPorts(), ElementsAre(PortListing{u"COM1:", u"Local Port"}, PortListing{u"IP_1", u"tcpmon.dll"}));

  // A failed listing gives an empty list, so the list alone does not tell a failure from a machine
  // without printers.
  Spooler().Fail(SpoolerCall::ListPrinters, error::kGenFailure);
  EXPECT_THAT(ListLocalPrinters(), IsEmpty());
}

TEST_F(SpoolerContract, ReadsChangesAndControlsAJob) {
  const Printer printer = OpenCafe();
  EXPECT_EQ(printer.JobStatus(7), std::nullopt);
  // The outcome names the step that failed: a job that cannot be read gives Unreadable, a change
  // that the spooler rejects gives Refused. The history further down holds kPrinted alone, so a
  // refused change leaves no trace.
  EXPECT_EQ(printer.SetJobStatus(7, job_status::kPrinted), JobUpdate::Unreadable);

  Spooler().PutJob(7, job_status::kComplete);
  EXPECT_EQ(printer.JobStatus(7), job_status::kComplete);
  Spooler().Fail(SpoolerCall::SetJobStatus, error::kGenFailure, 1);
  EXPECT_EQ(printer.SetJobStatus(7, job_status::kError), JobUpdate::Refused);
  EXPECT_EQ(printer.SetJobStatus(7, job_status::kPrinted), JobUpdate::Done);
  EXPECT_TRUE(printer.ControlJob(7, JobCommand::Delete));
  EXPECT_THAT(Spooler().JobStatusHistory(7), ElementsAre(job_status::kPrinted));
  EXPECT_THAT(Spooler().JobCommands(7), ElementsAre(JobCommand::Delete));
}

TEST_F(SpoolerContract, DataKeepsItsTypeAndLength) {
  const Printer printer = OpenCafe();
  // The three values cover no data, a zero byte in the middle that must not end the data, and a
  // size that no small buffer holds.
  for (const Bytes& bytes : {Bytes{}, Bytes{1, 0, 3}, Bytes(100'000, 9)}) {
    EXPECT_EQ(printer.WriteData(u"Key", u"Value", data_type::kBinary, bytes), error::kSuccess);
    EXPECT_EQ(printer.ReadData(u"Key", u"Value"), (PrinterData{data_type::kBinary, bytes}));
  }
  EXPECT_EQ(printer.ReadData(u"Other key", u"Value"), std::nullopt);
  EXPECT_EQ(OpenCafe(PrinterAccess::Use).WriteData(u"Key", u"Value", data_type::kBinary, {}), error::kAccessDenied);
}

TEST_F(SpoolerContract, SpoolsADocument) {
  const Printer printer = OpenCafe();
  // Outside a document a write gives no count at all, which differs from a count of zero. The byte
  // offered here is missing from the document recorded at the end.
  EXPECT_EQ(printer.Write(Bytes{1}), std::nullopt);
  EXPECT_TRUE(printer.BeginDocument(u"Name", u"RAW") && printer.BeginPage());
  EXPECT_EQ(printer.Write(Bytes{1, 2}), 2u);
  EXPECT_TRUE(printer.FinishPage() && printer.FinishDocument());
  EXPECT_THAT(Spooler().Documents(), ElementsAre(testing::FieldsAre(u"Name", u"RAW", Bytes{1, 2}, 1, true)));
}

TEST_F(SpoolerContract, AsksAPortForItsAddress) {
  EXPECT_FALSE(Printer::Open(u",XcvPort IP_1", PrinterAccess::Default));
  Spooler().AddPort(u"IP_1", u"tcpmon.dll", u"192.0.2.10");
  const auto channel = Printer::Open(u",XcvPort IP_1", PrinterAccess::Default);
  ASSERT_TRUE(channel);
  // The size is in bytes: ten characters and a terminator at two bytes each make 22. With 20 there
  // is room for the characters but not for the terminator, so the query fails and returns no
  // shortened text.
  EXPECT_EQ(channel->QueryPortText(u"IPAddress", 22), u"192.0.2.10");
  EXPECT_EQ(channel->QueryPortText(u"IPAddress", 20), std::nullopt);
  EXPECT_EQ(LastError(), error::kInsufficientBuffer);
}

}  // namespace
}  // namespace ulvermon::platform
