/*
 * Tests the wrapper that loads an outside logging library at run time and hands it comma-separated
 * lines. A fake library records the lines, counts its starts, ends and loads, and can be made slow
 * or broken. Load has to come before any line, since lines written without a loaded library are
 * dropped, and Unload has to wait for lines still being written.
 */
#include "netio/log_function.h"
#include "port_fixture.h"

namespace ulvermon::netio::port_test {
namespace {

using testing::ElementsAre;
using testing::IsEmpty;

// The fake library is installed before the wrapper is constructed, because members are initialised
// in the order they are declared.
struct LogWrapperTest : testing::Test {
  OutsideLog& outside = OutsideLog::Install();
  CLogWrapper log;
};

TEST(LogFieldTest, FormatsAndQuotes) {
  // A field is quoted only if it holds a comma, quote or line break, with inner quotes doubled.
  // The flag true adds quotes to the text first, so abc ends up with three on each side. Handles
  // keep all 64 bits, while numbers are cut to the low 32, so 0xFFFFFFFF00000005 prints as 5.
  // Formatted text ends at 1023 characters.
  const std::pair<std::u16string, std::u16string> cases[] = {
      {CLogWrapper::MakeStr(u"abc", true), uR"("""abc""")"},
      {CLogWrapper::MakeStr(u"a,b"), uR"("a,b")"},
      {CLogWrapper::MakeStr(u"a\"b\n"), u"\"a\"\"b\n\""},
      {CLogWrapper::MakeStr({}, true), u"NULL"},
      {CLogWrapper::MakeHandle(kNoId), u""},
      {CLogWrapper::MakeHandle(0), u"0"},
      {CLogWrapper::MakeHandle(0x100000001), u"100000001"},
      {CLogWrapper::MakeNum64(0xFFFFFFFF00000005), u"5"},
      {CLogWrapper::MakeNum64(~uint64_t{0}), u"ffffffff"},  // -1
      {CLogWrapper::MakeBin(nullptr), u"NULL"},
      {CLogWrapper::MakeFormat(std::u16string(5000, u'x'), {}), std::u16string(1023, u'x')},
  };
  for (const auto& [field, expected] : cases) EXPECT_EQ(ToUtf8(field), ToUtf8(expected));
}

TEST_F(LogWrapperTest, WritesEachKindOfLine) {
  ASSERT_EQ(log.Load(u"PORT"), Result::Success);
  const Bytes data = Job(4096);
  log.ThreadLog(7, u"one,two", true);
  log.ReadLog(7, Slice(data, 0, 16));
  log.ReadTawlLog(7, Slice(data, 0, 4));
  log.WriteLog(7, 1000, data);
  log.PowerLog(7, u"Busy %x", 1);
  // The argument contains a percent sign to show that the finished text is not used as a format a
  // second time.
  log.ErrorLog(7, u"Here", u"%s", u"100%d");
  log.InfoLog(7, u"AutoLock", nullptr);
  // An absent id leaves its field empty, and numbers come out in hexadecimal: 12 as c, 10 as a, 11
  // as b.
  log.APILog(kNoId, u"call", kCallFailed, 12, u"There", {LogItem::Id(kNoId), LogItem::Number(10), LogItem::Id(11)});
  EXPECT_THAT(outside.lines, ElementsAre(R"(Thread,7,,"one,two",End)", "Read,7,,10", "ReadE,7,,4", "Write,7,,3e8,1000",
                                         "Power,7,,Busy 1", "Error,7,,Here,100%d", "Info,7,,AutoLock",
                                         "API,,,call,ffffffff,c,There,a,b"));
  // The library gets the written bytes themselves too, not just their count.
  EXPECT_EQ(outside.lastData, data);
}

// The test's thread serves a client, as the spooler's threads do when they call the monitor, and a client's drive
// letters may lead anywhere.
TEST_F(LogWrapperTest, LoadsTheLibraryAsTheSpooler) {
  ASSERT_EQ(log.Load(u"PORT"), Result::Success);
  EXPECT_EQ(sim::State<sim::Machine>().libraryLoadsAsClient, 0U);
}

TEST_F(LogWrapperTest, TraceShowsResultsOnlyAfterSuccess) {
  ASSERT_EQ(log.Load(u"PORT"), Result::Success);
  uint32_t out = 0;
  for (Result result : {Result::Success, Result::Timeout}) {
    CLogFunction trace(log, 7, u"Ask", {LogItem::Number(1), LogItem::Out(&out)});
    // Set after the entry line was written, so that line can show only the address of the output.
    // Return then prints the value, 255 as ff, after Success, but the address again after Timeout,
    // when the output means nothing.
    out = 255;
    EXPECT_EQ(trace.Return(result), result);
  }
  const std::string where = ToUtf8(Format(u"%llx", &out));
  EXPECT_THAT(outside.lines, ElementsAre("->,7,,Ask,1," + where, "<-,7,0,Ask,1,ff", "->,7,,Ask,1," + where,
                                         "<-,7,80000006,Ask,1," + where));
}

TEST_F(LogWrapperTest, HoldsNothingAfterAFailedLoadAndTriesAgain) {
  auto& machine = sim::State<sim::Machine>();
  // Without a directory in the module's own path, the library cannot be located and Load fails.
  const std::u16string ownPath = std::exchange(machine.modulePath, u"Ulvermon.dll");
  EXPECT_EQ(log.Load(u"PORT"), Result::LogNotLoaded);
  machine.modulePath = ownPath;

  // A library that lacks one of its functions counts as not loaded, and it must be released again.
  machine.libraries[OutsideLog::kPath].erase("QuenLog_LogData");
  EXPECT_EQ(log.Load(u"PORT"), Result::LogNotLoaded);
  // Installing again restores the erased function. Now the library's own start fails, and Load
  // passes its code 5 on unchanged.
  OutsideLog::Install().startResult = 5;
  EXPECT_EQ(log.Load(u"PORT"), Result{5});
  log.InfoLog(1, u"Dropped", nullptr);
  EXPECT_EQ(OutsideLog::Loads(), 0);
  EXPECT_THAT(outside.lines, IsEmpty());

  outside.startResult = 0;
  EXPECT_EQ(log.Load(u"PORT"), Result::Success);
}

TEST_F(LogWrapperTest, LoadsOnceAndNeverUnloadsUnderALine) {
  // Making calls into the library slow widens the overlap between the two loads; both must succeed
  // while the library is started once.
  outside.timeForEachLine = 100;
  Meanwhile rival([&] { return log.Load(u"PORT"); });
  EXPECT_EQ(log.Load(u"PORT"), Result::Success);
  EXPECT_EQ(rival.Get(), Result::Success);
  EXPECT_EQ(outside.starts, 1);

  Meanwhile writer([&] {
    log.InfoLog(1, u"Slow", nullptr);
    return Result::Success;
  });
  // Lets the writer get inside the library first. Unload then takes the full 100 ms of that line,
  // since unloading earlier would remove code that is still running.
  sim::Settle();
  EXPECT_EQ(TimeOf([&] { log.Unload(); }), 100u);
  writer.Get();
  EXPECT_THAT(outside.lines, ElementsAre("Info,1,,Slow"));
  EXPECT_EQ(outside.ends, 1);
  EXPECT_EQ(OutsideLog::Loads(), 0);
}

}  // namespace
}  // namespace ulvermon::netio::port_test
