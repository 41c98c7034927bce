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

// Returns once the writer is about to write its first line; null when it did not get there.
UniqueHandle StartWriter(const std::u16string& name, int lines) {
  const UniqueHandle ready(CreateEventW(nullptr, TRUE, FALSE, Wide(name)));
  std::u16string command = Format(u"\"%s\" %s %d", BesideTheTest(u"log_writer.exe"), name, lines);
  STARTUPINFOW startup{sizeof startup};
  PROCESS_INFORMATION started;
  if (!CreateProcessW(nullptr, Wide(command.data()), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                      &started)) {
    return nullptr;
  }
  CloseHandle(started.hThread);
  UniqueHandle process(started.hProcess);
  return WaitForSingleObject(ready.get(), kPatience) == WAIT_OBJECT_0 ? std::move(process) : nullptr;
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

void Logging::ExpectWritersToTearNoLine(std::initializer_list<const char16_t*> names) {
  constexpr int kLinesEach = 2000;
  constexpr DWORD kWritingTime = 30'000;
  std::vector<UniqueHandle> writers;
  for (const char16_t* name : names) writers.push_back(StartWriter(name, kLinesEach));
  for (const auto& writer : writers) {
    ASSERT_TRUE(writer);
    if (WaitForSingleObject(writer.get(), kWritingTime) != WAIT_OBJECT_0) {
      for (const auto& each : writers) TerminateProcess(each.get(), EXIT_FAILURE);
      FAIL() << "a writer did not finish in " << kWritingTime << " ms";
    }
  }

  const std::regex shape(R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3} KRX5  \[[0-9A-F]{8}\] (\w+) (\d+) end)");
  std::map<std::string, int> counts;
  std::string lastWriter;
  int turns = 0;
  for (const std::string& line : fakes::LoggedLines()) {
    std::smatch match;
    ASSERT_TRUE(std::regex_match(line, match, shape)) << line;
    ASSERT_EQ(std::stoi(match[2]), counts[match[1]]++) << line;
    turns += std::exchange(lastWriter, match[1]) != match[1];
  }
  ASSERT_EQ(counts.size(), names.size());
  for (const char16_t* name : names) EXPECT_EQ(counts[ToUtf8(name)], kLinesEach) << ToUtf8(name);
  if (names.size() > 1) {
    EXPECT_GT(turns, 2) << "the writers never ran side by side";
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
    const UniqueHandle writer = StartWriter(name, 1);
    return writer && WaitForSingleObject(writer.get(), kPatience) == WAIT_OBJECT_0;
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
