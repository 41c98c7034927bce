#include "logging/log_front.h"

#include <gmock/gmock.h>

#include <array>
#include <optional>
#include <regex>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "base/bytes.h"
#include "base/error_codes.h"
#include "base/text.h"
#include "fakes/log_reader.h"
#include "fakes/spooler.h"
#include "logging/log.h"
#include "platform/event.h"
#include "platform/files.h"
#include "platform/last_error.h"
#include "platform/named_mutex.h"
#include "platform/spooler.h"
#include "platform/thread.h"
#include "sim/files.h"
#include "sim/sim.h"

namespace ulvermon {
namespace {

using testing::ElementsAre;
using testing::HasSubstr;
using testing::IsEmpty;

// A whole line of the log, with the thread id, thread number and line number that the tests below log.
constexpr char kNumberedLine[] =
    R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3} KRX5  \[([0-9A-F]{8})\] thread (\d) line (\d{3}))";

constexpr char16_t kLibraryPath[] = u"C:\\Program Files\\VORAN\\Tavrel\\Quennet.dll";

// The outside log library, which notes its calls.
struct Quennet {
  static Quennet& Get() { return sim::State<Quennet>(); }

  static int32_t Note(std::string call, int32_t result) {
    if (!fakes::Spooler().ActsAsSpooler()) ++Get().callsAsClient;
    Get().calls.push_back(std::move(call));
    platform::SetLastErrorCode(1234);
    return result;
  }

  static int32_t Initialize() { return Note("initialize", Get().initializeResult); }
  static int32_t Terminate() { return Note("terminate", Get().terminateResult); }
  static void Log(const char16_t* tag, const char16_t* message) {
    Get().callers.emplace_back(platform::CurrentThreadId(), ToUtf8(message));
    if (Get().logDelayMs != 0) platform::Delay(std::exchange(Get().logDelayMs, 0));
    if (platform::Event* const hang = std::exchange(Get().hangUntil, nullptr)) hang->Wait();
    Note(ToUtf8(tag) + ":" + ToUtf8(message), 0);
  }
  static void LogData() { Note("data", 0); }

  static Quennet& Install() {
    sim::State<sim::Machine>().libraries[kLibraryPath] = {{"QuenLog_Initialize", reinterpret_cast<void*>(&Initialize)},
                                                          {"QuenLog_Terminate", reinterpret_cast<void*>(&Terminate)},
                                                          {"QuenLog_Log", reinterpret_cast<void*>(&Log)},
                                                          {"QuenLog_LogData", reinterpret_cast<void*>(&LogData)}};
    return Get();
  }

  std::vector<std::string> calls;
  std::vector<std::pair<uint32_t, std::string>> callers;  // the thread of each QuenLog_Log, and its message
  uint32_t logDelayMs = 0;                                // that the next QuenLog_Log takes
  platform::Event* hangUntil = nullptr;                   // set: the next QuenLog_Log waits for it
  size_t callsAsClient = 0;
  int32_t initializeResult = 0;
  int32_t terminateResult = 0;
};

class LogFront : public testing::Test {
 protected:
  void TearDown() override { GetLogFront().Terminate(); }

  static void LoggingFunction(const char16_t* message) {
    const CLogFrontUser user;
    WriteLog(kLogTrace, message);
  }

  sim::Machine& machine_ = sim::State<sim::Machine>();
};

TEST_F(LogFront, NamesTheLogAfterTheModule) {
  const std::pair<std::u16string_view, std::string_view> kCases[] = {
      {u"C:\\a\\UQX5A.dll", "KRX5_QX-5A"},
      {u"ABQX.dll", "KRX5_QX-"},
      {u"C:\\a.b\\QXQX1", "KRX5_QX-QX1"},
      {u"C:\\QX\\abqx.QX", "KRX5"},
      {u"", "KRX5"},
  };
  for (const auto& [path, name] : kCases) EXPECT_EQ(ToUtf8(CLogFront::MakeLogName(path)), name);

  machine_.modulePath = kCases[0].first;
  LoggingFunction(u"hello");
  EXPECT_THAT(fakes::LoggedLines(), ElementsAre(HasSubstr(" KRX5_QX-5A  [")));
}

TEST_F(LogFront, EveryBackEndGetsTheSameMessages) {
  const auto writeAll = [] {
    WriteLog(kLogTrace, u"%s", u"50%%");
    WriteLog(kLogTrace, u"%s", u"%s %n %5%%% %");
    WriteLog(kLogTrace, u"%s", Verbatim(u"%% %d"));
    WriteLog(kLogFailure, u"%d %s", 1);
    WriteLog(kLogFailure, nullptr);
    WriteLog(kLogDetail, u"%s", std::u16string(3000, u'x'));
    GetLogFront().Terminate();
  };
  const std::vector<std::string> expected{"50%", "%s %n %5%% %", "%% %d", "1 %s", std::string(2047, 'x')};

  writeAll();
  EXPECT_EQ(fakes::LoggedMessages(), expected);

  GetLogFront().Initialize(std::u16string(260, u'n'), true);
  writeAll();
  const Quennet& library = Quennet::Install();
  writeAll();

  ASSERT_EQ(machine_.debugOutput.size(), expected.size());
  ASSERT_EQ(library.calls.size(), 1 + expected.size());
  for (size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(ToUtf8(machine_.debugOutput[i]), expected[i]);
    EXPECT_EQ(library.calls[1 + i], "KRX5:" + expected[i]);
  }
  EXPECT_EQ(fakes::LoggedMessages(), expected);
}

TEST_F(LogFront, TheLastUserEndsTheLibrarysRun) {
  const Quennet& library = Quennet::Install();
  platform::SetLastErrorCode(87);
  {
    const CLogFrontUser outer;
    LoggingFunction(u"a");
    LoggingFunction(u"b");
  }
  EXPECT_EQ(platform::LastError(), 87U);
  LoggingFunction(nullptr);
  WriteLog(kLogTrace, u"c");
  GetLogFront().Terminate();
  EXPECT_THAT(library.calls, ElementsAre("initialize", "KRX5:a", "KRX5:b", "terminate", "initialize", "KRX5:c"));
  EXPECT_EQ(machine_.libraryLoads[kLibraryPath], 0);
}

// The test's thread serves a client, as the spooler's threads do when they call the monitor.
TEST_F(LogFront, LoadsAndCallsTheLibraryAsTheSpooler) {
  const Quennet& library = Quennet::Install();
  LoggingFunction(u"a");
  EXPECT_EQ(machine_.libraryLoads[kLibraryPath], 1);
  EXPECT_EQ(machine_.libraryLoadsAsClient, 0U);
  EXPECT_THAT(library.calls, ElementsAre("initialize", "KRX5:a", "terminate"));
  EXPECT_EQ(library.callsAsClient, 0U);
  EXPECT_FALSE(fakes::Spooler().ActsAsSpooler());
}

// Should the return to the client fail, the thread must not go on as the spooler, which may do anything; the loss is
// recorded for the call that the thread serves, to be taken once.
TEST_F(LogFront, AThreadThatCannotGoBackToItsClientGoesOnAsNoOneAndSaysSo) {
  Quennet::Install();
  fakes::Spooler().Fail(fakes::SpoolerCall::ReturnToClient, error::kAccessDenied);
  platform::Thread client;
  ASSERT_TRUE(client.Start("spooler", [] {
    EXPECT_EQ(platform::TakeLostIdentity(), std::nullopt);
    platform::SetLastErrorCode(87);
    LoggingFunction(u"a");
    EXPECT_FALSE(fakes::Spooler().ActsAsSpooler());
    EXPECT_TRUE(fakes::Spooler().ActsAsAnonymous());
    EXPECT_EQ(platform::LastError(), 87U);
    EXPECT_EQ(platform::TakeLostIdentity(), error::kAccessDenied);
    EXPECT_EQ(platform::TakeLostIdentity(), std::nullopt);
  }));
  ASSERT_TRUE(client.Join());
  EXPECT_EQ(platform::TakeLostIdentity(), std::nullopt);  // the mark is the thread's own
  fakes::Spooler().Mend(fakes::SpoolerCall::ReturnToClient);
  EXPECT_EQ(fakes::Spooler().UnbalancedReverts(), 0);
}

// A document name is outside text: its line breaks must not end the line, nor start one that looks like the log's own.
// The format's own tab, which readers of the log split on, stands as it is.
TEST_F(LogFront, ControlCharactersOfTextArgumentsComeOutAsEscapes) {
  const std::pair<std::u16string_view, std::string_view> kCases[] = {
      {u"Receipt\r\n2031-03-14 09:00:00.000 KRX5  [00000001] <- QxLmClosePort(0000000000000001) <TRUE>",
       R"(Receipt\r\n2031-03-14 09:00:00.000 KRX5  [00000001] <- QxLmClosePort(0000000000000001) <TRUE>)"},
      {u"\t50%%\x1B[2J\x7F", R"(\t50%\x1B[2J\x7F)"},
      {u"a\u0085b\u2028c\u00e9", "a\\x85b\\u2028c\u00e9"},
      {std::u16string_view(u"nul\0after", 9), R"(nul\x00after)"},
  };
  const std::u16string wholeLine = std::u16string(2046, u'x') + u"\n";
  const auto logAll = [&] {
    for (const auto& [name, written] : kCases) {
      WriteLog(kLogTrace, u"-> QxLmStartDocPort(%s, %d, {%s})", u"Till", 1, name);
    }
    WriteLog(kLogTrace, u"** LM::PHE_COMMAND_ASYNC\t%08x %s|%s", 7, u"a\tb\r\nc", Verbatim(u"5%\n"));
    WriteLog(kLogTrace, u"%s", wholeLine);
  };
  std::vector<std::string> expected;
  for (const auto& [name, written] : kCases)
    expected.push_back("-> QxLmStartDocPort(Till, 1, {" + std::string(written) + "})");
  expected.push_back("** LM::PHE_COMMAND_ASYNC\t00000007 a\\tb\\r\\nc|5%\\n");
  expected.push_back(std::string(2046, 'x'));  // an escape that does not fit is cut whole

  logAll();
  EXPECT_EQ(fakes::LoggedMessages(), expected);
  EXPECT_EQ(fakes::LoggedLines().size(), expected.size());
  GetLogFront().Terminate();
  const Quennet& library = Quennet::Install();
  logAll();
  ASSERT_EQ(library.calls.size(), 1 + expected.size());
  for (size_t i = 0; i < expected.size(); ++i) EXPECT_EQ(library.calls[1 + i], "KRX5:" + expected[i]);
}

// The outside library's stand-in blocks in its log call until it is let go, as a library that hangs would.
TEST_F(LogFront, ABackEndThatHangsHoldsUpNoOtherLineForLong) {
  Quennet& library = Quennet::Install();
  LoggingFunction(u"chooses the library");
  platform::Event letGo;
  library.hangUntil = &letGo;
  platform::Thread stuck;
  ASSERT_TRUE(stuck.Start("stuck", [] { LoggingFunction(u"hangs"); }));
  sim::Settle();

  const uint64_t start = sim::Now();
  LoggingFunction(u"waits its bound");
  EXPECT_EQ(sim::Now() - start, CLogFront::kLongestTurnWaitMs);
  LoggingFunction(u"only tries");
  EXPECT_FALSE(GetLogFront().Terminate());
  EXPECT_EQ(sim::Now() - start, CLogFront::kLongestTurnWaitMs);
  EXPECT_EQ(machine_.libraryLoads[kLibraryPath], 1) << "freed under the thread inside it";

  letGo.Set();
  ASSERT_TRUE(stuck.Join());
  LoggingFunction(u"after");
  EXPECT_TRUE(GetLogFront().Terminate());
  EXPECT_THAT(library.calls, ElementsAre("initialize", "KRX5:chooses the library", "terminate", "initialize",
                                         "KRX5:hangs", "terminate", "initialize", "KRX5:after", "terminate"));
}

// The file back end held up inside a write, as by an open that another account holds: the lines queued behind it
// and those that come later.
TEST_F(LogFront, AFileWriteThatHangsHoldsUpNoOtherLineForLong) {
  LoggingFunction(u"chooses the files");
  platform::Event letGo;
  uint32_t stuckThread = 0;
  machine_.onLocalTimeRead = [&] {
    if (platform::CurrentThreadId() == stuckThread) letGo.Wait();
  };
  platform::Thread stuck;
  ASSERT_TRUE(stuck.Start("stuck", [&stuckThread] {
    stuckThread = platform::CurrentThreadId();
    LoggingFunction(u"hangs");
  }));
  sim::Settle();

  const uint64_t start = sim::Now();
  {
    std::array<platform::Thread, 3> queued;
    for (platform::Thread& thread : queued) ASSERT_TRUE(thread.Start("writer", [] { LoggingFunction(u"queued"); }));
  }
  EXPECT_EQ(sim::Now() - start, CLogFront::kLongestTurnWaitMs);
  LoggingFunction(u"only tries");
  EXPECT_FALSE(GetLogFront().Terminate());
  EXPECT_EQ(sim::Now() - start, CLogFront::kLongestTurnWaitMs);

  letGo.Set();
  ASSERT_TRUE(stuck.Join());
  machine_.onLocalTimeRead = nullptr;
  LoggingFunction(u"after");
  EXPECT_THAT(fakes::LoggedMessages(), ElementsAre("chooses the files", "hangs", "after"));
}

TEST_F(LogFront, AFailingLibraryLosesLinesButStaysChosen) {
  Quennet& library = Quennet::Install();
  library.initializeResult = 1;
  LoggingFunction(u"lost");
  library.initializeResult = 0;
  library.terminateResult = 1;
  LoggingFunction(u"a");
  LoggingFunction(u"b");
  EXPECT_THAT(library.calls, ElementsAre("initialize", "initialize", "KRX5:a", "terminate", "KRX5:b", "terminate"));
  EXPECT_THAT(fakes::LoggedLines(), IsEmpty());
}

TEST_F(LogFront, FallsBackToFilesWithoutACompleteLibrary) {
  for (const char* missing : {"QuenLog_Initialize", "QuenLog_Terminate", "QuenLog_Log", "QuenLog_LogData"}) {
    Quennet::Install();
    machine_.libraries[kLibraryPath].erase(missing);
    LoggingFunction(u"to a file");
    EXPECT_EQ(machine_.libraryLoads[kLibraryPath], 0) << missing;
    GetLogFront().Terminate();
  }
  const Quennet& library = Quennet::Install();
  sim::State<sim::Disk>().programFiles.reset();
  LoggingFunction(u"to a file");
  EXPECT_EQ(fakes::CountLogged("to a file"), 5U);
  EXPECT_THAT(library.calls, IsEmpty());
}

TEST_F(LogFront, TheLibraryTagsEachCategory) {
  const Quennet& outside = Quennet::Install();
  CQuenLogLibrary library;
  library.Log(1, u"before loading");
  ASSERT_TRUE(library.Load());
  for (const uint32_t category : {0U, 6U, 8U, 999U, 0xFFFFFFFFU}) library.Log(category, u"m");
  library.Log(1, nullptr, {});
  EXPECT_THAT(outside.calls, ElementsAre("initialize", "!!!:m", "PMT:m", "KRX:m", "---:m", "KRX:m", "API:(null)"));
}

// The library sees no thread id but its caller's, so each line must reach it from the thread that logged it, even
// while another thread's line is slow to go.
TEST_F(LogFront, TheLibraryGetsEachLineFromTheThreadThatLoggedIt) {
  Quennet& library = Quennet::Install();
  LoggingFunction(u"chooses the library");
  library.callers.clear();
  library.logDelayMs = 100;
  std::array<uint32_t, 4> threadIds{};
  {
    std::array<platform::Thread, threadIds.size()> threads;
    for (size_t i = 0; i < threads.size(); ++i) {
      ASSERT_TRUE(threads[i].Start("writer", [i, &threadIds] {
        threadIds[i] = platform::CurrentThreadId();
        LoggingFunction(Format(u"thread %d", i).c_str());
      }));
    }
  }
  ASSERT_EQ(library.callers.size(), threadIds.size());
  for (const auto& [caller, message] : library.callers) {
    const size_t thread = message.back() - '0';
    ASSERT_LT(thread, threadIds.size()) << message;
    EXPECT_EQ(caller, threadIds[thread]) << message;
  }
}

TEST_F(LogFront, DeletesTheFilesWhicheverBackEndIsChosen) {
  LoggingFunction(u"a");
  GetLogFront().DeleteAllLogs();
  LoggingFunction(u"b");
  GetLogFront().Terminate();
  GetLogFront().DeleteAllLogs();
  EXPECT_THAT(fakes::LoggedMessages(), ElementsAre("b"));

  Quennet::Install();
  LoggingFunction(u"c");
  GetLogFront().DeleteAllLogs();
  EXPECT_FALSE(platform::PathExists(fakes::LogFolder()));
}

TEST_F(LogFront, ThreadsLoggingAtOnceLoseNoLineAndMixNone) {
  constexpr size_t kLinesEach = 40;
  std::array<uint32_t, 6> threadIds{};
  {
    std::array<platform::Thread, threadIds.size()> threads;
    for (size_t i = 0; i < threads.size(); ++i) {
      ASSERT_TRUE(threads[i].Start("writer", [i, &threadIds] {
        threadIds[i] = platform::CurrentThreadId();
        for (size_t line = 0; line < kLinesEach; ++line) {
          const std::u16string message = Format(u"thread %d line %03d", i, line);
          LoggingFunction(message.c_str());
          EXPECT_EQ(fakes::CountLogged(ToUtf8(message)), 1U) << "not in the file when the call returned";
        }
      }));
    }
  }
  // Each line whole, stamped by the thread that logged it, and each thread's lines in its own order.
  const std::regex shape(kNumberedLine);
  std::array<size_t, threadIds.size()> nextLine{};
  for (const std::string& line : fakes::LoggedLines()) {
    std::smatch match;
    ASSERT_TRUE(std::regex_match(line, match, shape)) << line;
    const size_t thread = std::stoul(match[2]);
    ASSERT_LT(thread, threadIds.size()) << line;
    EXPECT_EQ(std::stoul(match[1], nullptr, 16), threadIds[thread]) << line;
    ASSERT_EQ(std::stoul(match[3]), nextLine[thread]++) << line;
  }
  EXPECT_THAT(nextLine, testing::Each(kLinesEach));
}

TEST_F(LogFront, ALineMeetingTerminateIsWrittenOrDroppedWhole) {
  constexpr size_t kLinesEach = 30;
  {
    std::array<platform::Thread, 4> threads;
    for (size_t i = 0; i < threads.size(); ++i) {
      ASSERT_TRUE(threads[i].Start("writer", [i] {
        for (size_t line = 0; line < kLinesEach; ++line) {
          LoggingFunction(Format(u"thread %d line %03d", i, line).c_str());
        }
      }));
    }
    platform::Thread terminator;
    ASSERT_TRUE(terminator.Start("terminator", [] {
      for (int i = 0; i < 20; ++i) GetLogFront().Terminate();
    }));
  }
  const std::regex shape(kNumberedLine);
  std::array<int, 4> lastLine{-1, -1, -1, -1};
  const auto lines = fakes::LoggedLines();
  EXPECT_FALSE(lines.empty());
  for (const std::string& line : lines) {
    std::smatch match;
    ASSERT_TRUE(std::regex_match(line, match, shape)) << line;
    EXPECT_GT(std::stoi(match[3]), std::exchange(lastLine.at(std::stoul(match[2])), std::stoi(match[3]))) << line;
  }
}

// Lines that queue while another process holds the log's mutex go out as one group, in the order that they queued,
// and the group still moves to the next file at the limit between two of its lines.
TEST_F(LogFront, LinesWaitingForTheMutexGoInTurnsAndStillSplitAtTheLimit) {
  constexpr size_t kLineSize = 39 + 1 + 6;              // log name "L", messages "line N"
  constexpr size_t kFiller = 0x500000 - 3 * kLineSize;  // room for two lines
  const std::u16string first = fakes::LogFolder() + u"\\L_2031-03-14_01.log";
  const std::u16string second = fakes::LogFolder() + u"\\L_2031-03-14_02.log";
  {
    const platform::SpoolerIdentity asSpooler;  // as the spooler would have made them
    platform::AppendFile file;
    Bytes filler(kFiller, 'f');
    filler.back() = '\n';
    filler.end()[-2] = '\r';
    sim::MakeFolders(fakes::LogFolder());
    ASSERT_TRUE(file.Open(first) && file.Append(filler));
  }
  GetLogFront().Initialize(u"L", /*preferOutside=*/false);

  platform::NamedMutex otherProcess(u"Global\\{3C9E5A21-7B04-4D6F-9A18-E2F05B7C4D93}");
  ASSERT_EQ(otherProcess.Acquire(kInfinite), platform::NamedMutex::Wait::Acquired);
  std::array<uint32_t, 5> threadIds{};
  {
    std::array<platform::Thread, threadIds.size()> threads;
    for (size_t i = 0; i < threads.size(); ++i) {
      ASSERT_TRUE(threads[i].Start("writer", [i, &threadIds] {
        threadIds[i] = platform::CurrentThreadId();
        LoggingFunction(Format(u"line %d", i + 1).c_str());
      }));
      platform::Delay(5);  // it waits before the next one starts, all of them within the mutex's wait
    }
    EXPECT_EQ(fakes::LoggedLines().size(), 1U);
    otherProcess.Release();
  }

  std::vector<std::string> lines = fakes::LoggedLines();
  ASSERT_FALSE(lines.empty());
  lines.erase(lines.begin());  // the filler
  std::vector<std::string> expected;
  for (size_t i = 0; i < threadIds.size(); ++i) {
    // Stamped when written, once the other process had let go.
    expected.push_back(ToUtf8(Format(u"2031-03-14 09:00:00.025 L  [%08lX] line %d", threadIds[i], i + 1)));
  }
  EXPECT_EQ(lines, expected);
  EXPECT_EQ(platform::ReadWholeFile(first).value().size(), kFiller + 2 * kLineSize);
  EXPECT_EQ(platform::ReadWholeFile(second).value().size(), 3 * kLineSize);
}

// Nothing in the file back end logs today; a line that it logged one day, on the thread that writes the group, would
// find that thread busy writing, and must not wait for it.
TEST_F(LogFront, ALineLoggedFromInsideTheFileBackEndWaitsForNothing) {
  LoggingFunction(u"before");
  bool inside = false;
  machine_.onLocalTimeRead = [&inside] {
    if (std::exchange(inside, true)) return;
    LoggingFunction(u"from inside");
    inside = false;
  };
  const uint64_t start = sim::Now();
  LoggingFunction(u"outside");
  machine_.onLocalTimeRead = nullptr;
  LoggingFunction(u"after");
  EXPECT_EQ(sim::Now(), start);
  EXPECT_THAT(fakes::LoggedMessages(), ElementsAre("before", "outside", "after"));
}

// Lines that queue while another process holds the mutex are written as one group; the back end throws on the third.
TEST_F(LogFront, ABackEndThatThrowsLosesOnlyThatLine) {
  LoggingFunction(u"chooses the files");
  platform::NamedMutex otherProcess(u"Global\\{3C9E5A21-7B04-4D6F-9A18-E2F05B7C4D93}");
  ASSERT_EQ(otherProcess.Acquire(kInfinite), platform::NamedMutex::Wait::Acquired);
  int reads = 0;
  machine_.onLocalTimeRead = [&reads] {
    if (++reads == 3) throw std::runtime_error("the back end fails");
  };
  {
    std::array<platform::Thread, 5> threads;
    for (size_t i = 0; i < threads.size(); ++i) {
      ASSERT_TRUE(threads[i].Start("writer", [i] { LoggingFunction(Format(u"line %d", i + 1).c_str()); }));
      platform::Delay(10);
    }
    otherProcess.Release();
  }
  machine_.onLocalTimeRead = nullptr;
  EXPECT_THAT(fakes::LoggedMessages(), ElementsAre("chooses the files", "line 1", "line 2", "line 4", "line 5"));
}

TEST_F(LogFront, ANewWorldStartsWithAnEmptyLogThatStillWorks) {
  LoggingFunction(u"old");
  sim::Restart(sim::Seed());
  LoggingFunction(u"new");
  EXPECT_THAT(fakes::LoggedMessages(), ElementsAre("new"));
}

}  // namespace
}  // namespace ulvermon
