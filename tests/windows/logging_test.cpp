// The log on real files, with the real mutex, other processes and a real library.

#include <gmock/gmock.h>

#include <initializer_list>
#include <map>
#include <regex>
#include <vector>

#include "base/path.h"
#include "base/scope_exit.h"
#include "base/text.h"
#include "fakes/log_reader.h"
#include "logging/global_mutex_lock.h"
#include "logging/log.h"
#include "logging/log_front.h"
#include "platform/clock.h"
#include "platform/known_folders.h"
#include "platform/system.h"
#include "platform/thread.h"
#include "platform/win32/win32.h"

#include <aclapi.h>

namespace ulvermon {
namespace {

using platform::UniqueHandle;
using platform::Wide;
using testing::ElementsAre;
using testing::IsEmpty;

constexpr char16_t kLogMutex[] = u"Global\\{3C9E5A21-7B04-4D6F-9A18-E2F05B7C4D93}";
constexpr DWORD kPatience = 120'000;

std::u16string BesideTheTest(std::u16string_view name) {
  return std::u16string(FolderOf(platform::OwnModulePath().value())).append(name);
}

// A folder with any parents that it lacks, as an install makes it.
bool MakeFolders(const std::u16string& path) {
  const size_t parentEnd = path.rfind(u'\\');
  if (parentEnd != std::u16string::npos && !platform::PathExists(path.substr(0, parentEnd)) &&
      !MakeFolders(path.substr(0, parentEnd))) {
    return false;
  }
  return CreateDirectoryW(Wide(path), nullptr) || GetLastError() == ERROR_ALREADY_EXISTS;
}

std::vector<std::u16string> LogFiles() {
  auto names = platform::ListFolder(fakes::LogFolder(), u"").value_or(std::vector<std::u16string>{});
  std::ranges::sort(names);
  return names;
}

// A process that writes lines of the log in rounds (log_writer.cpp), and the event that it sets whenever it is ready
// for the next round.
struct Writer {
  UniqueHandle process;  // null when it did not get as far as its first round
  UniqueHandle ready;
};

// The event that begins the round for every writer.
UniqueHandle MakeRound(int round) {
  return UniqueHandle(CreateEventW(nullptr, TRUE, FALSE, Wide(Format(u"round %d", round))));
}

// Returns once the writer is ready for its first round.
Writer StartWriter(const std::u16string& name, int rounds, int linesEachRound) {
  Writer writer{.ready = UniqueHandle(CreateEventW(nullptr, FALSE, FALSE, Wide(name)))};
  std::u16string command = Format(u"\"%s\" %s %d %d", BesideTheTest(u"log_writer.exe"), name, rounds, linesEachRound);
  STARTUPINFOW startup{sizeof startup};
  PROCESS_INFORMATION started;
  if (!CreateProcessW(nullptr, Wide(command.data()), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                      &started)) {
    return writer;
  }
  CloseHandle(started.hThread);
  UniqueHandle process(started.hProcess);
  if (WaitForSingleObject(writer.ready.get(), kPatience) == WAIT_OBJECT_0) writer.process = std::move(process);
  return writer;
}

class Logging : public testing::Test {
 protected:
  void SetUp() override {
    for (const auto& name : LogFiles()) ASSERT_TRUE(platform::RemoveFile(fakes::LogFolder() + u"\\" + name));
    platform::RemoveFolder(fakes::LogFolder());
  }

  void TearDown() override { GetLogFront().Terminate(); }

  // Other processes write their lines at once. A writer that waits for ever fails the test, which then ends them.
  static void ExpectWritersToTearNoLine(std::initializer_list<const char16_t*> names);
};

TEST_F(Logging, TwoProcessesShareTheMutexAndTearNoLine) { ExpectWritersToTearNoLine({u"left", u"right"}); }

// Another account's process may take the mutex and keep it; here this one does. The writer goes on without it.
TEST_F(Logging, AWriterGoesOnWhileAnotherProcessKeepsTheMutex) {
  platform::NamedMutex mutex(kLogMutex);
  ASSERT_EQ(mutex.Acquire(0), platform::NamedMutex::Wait::Acquired);
  ExpectWritersToTearNoLine({u"alone"});
  EXPECT_TRUE(mutex.Release());
}

// Writers that write without pause wait for each other much of the time, and under load the mutex's share of a period
// runs out, after which lines go without it; under Wine, whose appends from two processes are not one step, such a
// line may be overwritten. So the writers write side by side in short rounds, and each round begins a whole period
// after every writer has finished the one before: each round has a period to itself, and its waits stay far below the
// share. Within a round the writers do not pause, so that they contend for the mutex as much as they can.
void Logging::ExpectWritersToTearNoLine(std::initializer_list<const char16_t*> names) {
  constexpr int kRounds = 10;
  constexpr int kLinesEachRound = 200;
  constexpr DWORD kRoundTime = 30'000;
  std::vector<UniqueHandle> rounds;
  for (int round = 0; round < kRounds; ++round) rounds.push_back(MakeRound(round));
  std::vector<Writer> writers;
  // Ends any writer still running, as one is when the test fails.
  const ScopeExit endWriters([&writers] {
    for (const auto& writer : writers) TerminateProcess(writer.process.get(), EXIT_FAILURE);
  });
  for (const char16_t* name : names) writers.push_back(StartWriter(name, kRounds, kLinesEachRound));
  for (const auto& writer : writers) ASSERT_TRUE(writer.process);
  for (int round = 0; round < kRounds; ++round) {
    if (round > 0) {
      for (const auto& writer : writers) {
        ASSERT_EQ(WaitForSingleObject(writer.ready.get(), kRoundTime), WAIT_OBJECT_0) << "round " << round - 1;
      }
      platform::Delay(CGlobalMutexLock::kWaitPeriodMs);
    }
    ASSERT_TRUE(SetEvent(rounds[round].get()));
  }
  for (const auto& writer : writers) {
    ASSERT_EQ(WaitForSingleObject(writer.process.get(), kRoundTime), WAIT_OBJECT_0) << "the last round";
  }

  const std::regex shape(R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3} KRX5  \[[0-9A-F]{8}\] (\w+) (\d+) end)");
  std::map<std::string, int> counts;
  // The rounds follow each other in the file. In a round where the writers ran side by side, they took turns more than
  // once.
  int lastRound = -1;
  std::string lastWriter;
  int turns = 0;
  int sideBySide = 0;
  for (const std::string& line : fakes::LoggedLines()) {
    std::smatch match;
    ASSERT_TRUE(std::regex_match(line, match, shape)) << line;
    const int number = std::stoi(match[2]);
    ASSERT_EQ(number, counts[match[1]]++) << line;
    if (const int round = number / kLinesEachRound; round != lastRound) {
      lastRound = round;
      lastWriter = match[1];
      turns = 0;
    } else if (std::exchange(lastWriter, match[1]) != match[1] && ++turns == 2) {
      ++sideBySide;
    }
  }
  ASSERT_EQ(counts.size(), names.size());
  for (const char16_t* name : names) EXPECT_EQ(counts[ToUtf8(name)], kRounds * kLinesEachRound) << ToUtf8(name);
  if (names.size() > 1) {
    EXPECT_GT(sideBySide, 0) << "the writers never ran side by side";
  }
}

TEST_F(Logging, AnAbandonedMutexStopsNobody) {
  platform::NamedMutex mutex(kLogMutex);
  platform::Thread other;
  ASSERT_TRUE(other.Start("dies holding it", [&mutex] { mutex.Acquire(0); }) && other.Join());
  WriteLog(kLogTrace, u"still here");
  EXPECT_THAT(fakes::LoggedMessages(), ElementsAre("still here"));
  ASSERT_TRUE(other.Start("comes later", [&mutex] {
    EXPECT_EQ(mutex.Acquire(kPatience), platform::NamedMutex::Wait::Acquired);
    EXPECT_TRUE(mutex.Release());
  }));
  EXPECT_TRUE(other.Join(kPatience));
}

TEST_F(Logging, EveryoneMayOnlyWaitForTheMutexAndReleaseIt) {
  const CLogFile log;
  const UniqueHandle mutex(OpenMutexW(READ_CONTROL, FALSE, Wide(kLogMutex)));
  ACL* rights = nullptr;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  ASSERT_EQ(GetSecurityInfo(mutex.get(), SE_KERNEL_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr, &rights,
                            nullptr, &descriptor),
            DWORD{ERROR_SUCCESS});
  const ScopeExit freeDescriptor([descriptor] { LocalFree(descriptor); });
  ACCESS_ALLOWED_ACE* entry = nullptr;
  ASSERT_TRUE(rights && rights->AceCount == 1 && GetAce(rights, 0, reinterpret_cast<void**>(&entry)));
  EXPECT_EQ(entry->Mask, DWORD{SYNCHRONIZE | MUTEX_MODIFY_STATE});
  EXPECT_TRUE(IsWellKnownSid(&entry->SidStart, WinWorldSid));
}

TEST_F(Logging, RotatesFilesThatNoAnsiCodePageCanName) {
  const std::u16string name = u"\u53CE\u0416\u05D0";
  ASSERT_TRUE(MakeFolders(fakes::LogFolder()));
  for (int day = 1; day <= 6; ++day) {
    ASSERT_TRUE(platform::AppendFile().Open(Format(u"%s\\%s_2001-01-%02d_01.log", fakes::LogFolder(), name, day)));
  }
  EXPECT_TRUE(CLogFile().Open(name));
  ASSERT_EQ(LogFiles().size(), 5U);
  EXPECT_EQ(LogFiles().front(), name + u"_2001-01-03_01.log");
}

// A second name for a file elsewhere, made where today's first log file would be.
TEST_F(Logging, WritesNoFileThatHasASecondName) {
  const std::u16string target = BesideTheTest(u"second_name_target.txt");
  ASSERT_TRUE(platform::AppendFile().Open(target));
  const ScopeExit removeTarget([&target] { DeleteFileW(Wide(target)); });
  const platform::LocalTime today = platform::LocalTimeNow().value();
  const std::u16string first =
      Format(u"%s\\KRX5_%04d-%02d-%02d_01.log", fakes::LogFolder(), today.year, today.month, today.day);
  ASSERT_TRUE(MakeFolders(fakes::LogFolder()));
  ASSERT_TRUE(CreateHardLinkW(Wide(first), Wide(target), nullptr));

  CLogFile log;
  ASSERT_TRUE(log.Open(u"KRX5"));
  EXPECT_EQ(log.Write({}, u"not there", {}), LogResult::Ok);
  EXPECT_TRUE(log.Close());
  EXPECT_THAT(platform::ReadWholeFile(target), testing::Optional(IsEmpty()));
  EXPECT_THAT(fakes::LoggedMessages(), ElementsAre("not there"));
}

// The library installed needs another, which lies beside this program, where the default search would find it, but
// must be found beside the library. Each try runs in a process of its own: a library that failed to load stays mapped.
TEST_F(Logging, TakesWhatTheLibraryNeedsFromItsOwnFolder) {
  const std::u16string folder = platform::ProgramFilesFolder().value() + u"\\VORAN\\Tavrel";
  const std::u16string path = folder + u"\\Quennet.dll";
  const std::u16string helper = folder + u"\\log_library_helper.dll";
  ASSERT_TRUE(MakeFolders(folder));
  ASSERT_TRUE(CopyFileW(Wide(BesideTheTest(u"log_library_with_helper.dll")), Wide(path), FALSE));
  const ScopeExit uninstall([&] {
    EXPECT_TRUE(platform::RemoveFile(path));
    platform::RemoveFile(helper);
  });
  const auto runWriter = [](const std::u16string& name) {
    const UniqueHandle begin = MakeRound(0);
    const Writer writer = StartWriter(name, 1, 1);
    return writer.process && SetEvent(begin.get()) &&
           WaitForSingleObject(writer.process.get(), kPatience) == WAIT_OBJECT_0;
  };

  ASSERT_TRUE(runWriter(u"alone"));
  ASSERT_TRUE(CopyFileW(Wide(BesideTheTest(u"log_library_helper.dll")), Wide(helper), FALSE));
  ASSERT_TRUE(runWriter(u"helped"));
  EXPECT_THAT(fakes::LoggedMessages(), ElementsAre("alone 0 end"));
}

TEST_F(Logging, PrefersTheLibraryInProgramFiles) {
  const std::u16string folder = platform::ProgramFilesFolder().value() + u"\\VORAN\\Tavrel";
  const std::u16string path = folder + u"\\Quennet.dll";
  ASSERT_TRUE(MakeFolders(folder));
  ASSERT_TRUE(CopyFileW(Wide(BesideTheTest(u"log_library_stand_in.dll")), Wide(path), FALSE));
  const ScopeExit uninstall([&path] {
    GetLogFront().Terminate();
    EXPECT_EQ(GetModuleHandleW(Wide(path)), nullptr);
    EXPECT_TRUE(platform::RemoveFile(path));
  });

  for (const char16_t* text : {u"50%%", u"\u53CE"}) {
    const CLogFrontUser user;
    WriteLog(kLogTrace, u"<%s>", text);
  }
  const auto library = platform::Library::Load(path);
  ASSERT_TRUE(library);
  EXPECT_EQ(ToUtf8(library->Find<const char16_t*()>("StandIn_Calls")()),
            "initialize;KRX5:<50%>;terminate;initialize;KRX5:<\u53CE>;terminate;");
  EXPECT_THAT(LogFiles(), IsEmpty());
}

}  // namespace
}  // namespace ulvermon
