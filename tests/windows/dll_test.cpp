// The DLL that ships, on the real platform layer, with only the spooler above and the port monitor below stood in for.

#include <gmock/gmock.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <iostream>
#include <memory>
#include <regex>
#include <vector>

#include "base/error_codes.h"
#include "base/text.h"
#include "platform/files.h"
#include "platform/known_folders.h"
#include "platform/named_mutex.h"
#include "platform/thread.h"
#include "windows/neighbours.h"
#include "windows/till.h"

// clang-format off
#include <windows.h>
#include <tlhelp32.h>
// clang-format on

namespace ulvermon::host {
namespace {

using fakes::Spooler;
using platform::JobCommand;
using testing::ElementsAre;
namespace printer_status = platform::printer_status;

constexpr char kModuleName[] = "Ulvermon.dll";

Bytes BytesOf(std::string_view text) { return ToBytes(AsBytes(text)); }

size_t ThreadCount() {
  const HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
  THREADENTRY32 thread{.dwSize = sizeof thread};
  size_t count = 0;
  for (BOOL more = Thread32First(snapshot, &thread); more; more = Thread32Next(snapshot, &thread)) {
    count += thread.th32OwnerProcessID == GetCurrentProcessId();
  }
  CloseHandle(snapshot);
  return count;
}

// Handle values are small multiples of 4, and Wine does not count them for us.
size_t HandleCount() {
  size_t count = 0;
  DWORD flags = 0;
  for (uintptr_t value = 4; value < 0x1000; value += 4) {
    count += GetHandleInformation(reinterpret_cast<HANDLE>(value), &flags) != FALSE;
  }
  return count;
}

// The text of every log file that can be read, the oldest first.
std::string ReadLogs() {
  auto names = platform::ListFolder(LogFolder(), u"KRX5_").value_or(std::vector<std::u16string>{});
  std::ranges::sort(names);
  std::string text;
  for (const auto& name : names) text += AsChars(platform::ReadWholeFile(LogFolder() + u"\\" + name).value_or(Bytes{}));
  return text;
}

// Three receipts printed and the DLL unloaded.
struct TillRun {
  uint32_t firstJob = platform::Ticks() % 1'000'000'000 + 1;  // the log outlives a run
  uint32_t elapsed = 0;
  bool settled = true;
  Bytes paper;
};

constexpr uint32_t kJobs = 3;

// On a thread of its own: a DLL that hung would hang the test, which ends the process when the till does not finish
// in time.
TillRun PrintThreeReceipts(uint32_t patience) {
  TillRun run;
  platform::Thread tillThread;
  const uint32_t start = platform::Ticks();
  const bool started = tillThread.Start("till", [&run] {
    const LoadedMonitor monitor;
    Till till(monitor);
    for (uint32_t job = run.firstJob; job < run.firstJob + kJobs; ++job) {
      till.Print(job, BytesOf("receipt " + std::to_string(job)));
      run.settled = run.settled && WaitUntil([=] { return Till::IsSettled(job); });
    }
    till.Close();
    run.paper = till.Below().Paper();
  });
  if (!started || !tillThread.Join(patience)) {
    ADD_FAILURE() << "the till did not print and unload within " << patience << " ms";
    std::fflush(stdout);
    std::_Exit(EXIT_FAILURE);
  }
  run.elapsed = platform::Ticks() - start;
  return run;
}

void ExpectPrintedAndLogged(const TillRun& run) {
  EXPECT_TRUE(run.settled);
  std::string expected;
  for (uint32_t job = run.firstJob; job < run.firstJob + kJobs; ++job) expected += "receipt " + std::to_string(job);
  EXPECT_EQ(AsChars(run.paper), expected);
  const std::string logs = ReadLogs();
  for (uint32_t job = run.firstJob; job < run.firstJob + kJobs; ++job) {
    EXPECT_NE(logs.find("] -- LM::ClosePrintJob(" + std::to_string(job) + ", TRUE)\r\n"), std::string::npos) << job;
  }
}

class ShippedDll : public testing::Test {
 protected:
  void SetUp() override {
    Spooler().Reset();
    Spooler().AddPrinter();
    Spooler().DenyClientsFullAccess();
  }

  void TearDown() override {
    EXPECT_EQ(GetModuleHandleA(kModuleName), nullptr) << "the DLL stayed loaded";
    EXPECT_EQ(Spooler().OpenHandles(), 0u);
    EXPECT_EQ(Spooler().UnbalancedReverts(), 0);
    EXPECT_EQ(Spooler().StaleHandleUses(), 0u);
  }

  static bool Settles(uint32_t jobId) {
    return WaitUntil([=] { return Till::IsSettled(jobId); });
  }

  static bool StatusBecomes(uint32_t status) {
    return WaitUntil([=] { return Spooler().Printer().status == status; });
  }
};

TEST_F(ShippedDll, PrintsAJobAndLogsIt) {
  const uint32_t jobId = platform::Ticks() % 1'000'000'000 + 1;  // the log outlives a run
  const Bytes receipt(10'000, 'r');
  const LoadedMonitor monitor;
  EXPECT_EQ(monitor->cbSize, 160u);
  Till till(monitor);
  till.Print(jobId, receipt);
  ASSERT_TRUE(Settles(jobId));
  EXPECT_TRUE(StatusBecomes(0));
  till.Close();

  EXPECT_EQ(till.Below().Paper(), receipt);
  EXPECT_EQ(till.Below().LocksHeld(), 0);
  EXPECT_FALSE(till.Below().IsOpen());
  EXPECT_THAT(Spooler().StatusHistory(), testing::Contains(printer_status::kPrinting));
  EXPECT_THAT(Spooler().JobStatusHistory(jobId), ElementsAre(platform::job_status::kPrinted));
  EXPECT_THAT(Spooler().JobCommands(jobId), ElementsAre(JobCommand::LastPageEjected, JobCommand::Delete));
  EXPECT_TRUE(ReadLogs().find("] -- LM::ClosePrintJob(" + std::to_string(jobId) + ", TRUE)\r\n") != std::string::npos);
}

// Any account of the till may take the log's mutex; here a thread does, and keeps it until the test has seen the
// receipts printed and the DLL unloaded.
TEST_F(ShippedDll, PrintsAndUnloadsWhileAnotherHoldsTheLogMutex) {
  constexpr uint32_t kFewSeconds = 5'000;
  platform::Event taken;
  platform::Event letGo;
  platform::Thread holder;
  ASSERT_TRUE(holder.Start("holds the log's mutex", [&] {
    platform::NamedMutex mutex(kLogMutexName);
    ASSERT_EQ(mutex.Acquire(0), platform::NamedMutex::Wait::Acquired);
    taken.Set();
    letGo.Wait();
    mutex.Release();
  }));
  ASSERT_TRUE(taken.Wait(kFewSeconds));
  const TillRun run = PrintThreeReceipts(kFewSeconds);
  letGo.Set();
  ASSERT_TRUE(holder.Join());
  std::cout << "three receipts and the unload took " << run.elapsed << " ms\n";
  ExpectPrintedAndLogged(run);

  const std::string logs = ReadLogs();
  const std::regex shape(R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3} KRX5  \[[0-9A-F]{8}\] [^\r\n]*\r\n)");
  for (size_t at = 0, end = 0; at < logs.size(); at = end) {
    end = std::min(logs.find('\n', at), logs.size() - 1) + 1;
    EXPECT_TRUE(std::regex_match(logs.begin() + at, logs.begin() + end, shape)) << logs.substr(at, end - at);
  }
}

// What another account of the till does to the log's folder or mutex while receipts print: each must cost printing
// little beside a free run in the same test, and lose no line. The bound is generous, a few times what the free run
// took; what each costs is measured against its target by the benchmarks.
struct Attack {
  const char* name;
  std::function<std::unique_ptr<Neighbour>()> begin;
  std::vector<std::u16string> ours;  // the log's own older files, made before, which must all be there after
};

void PrintTo(const Attack& attack, std::ostream* out) { *out << attack.name; }

std::unique_ptr<Neighbour> Held(std::unique_ptr<HeldFiles> files) {
  EXPECT_TRUE(files->Holds());
  return files;
}

std::unique_ptr<Neighbour> Planted(std::unique_ptr<PlantedFiles> files) {
  EXPECT_TRUE(files->Made());
  return files;
}

std::unique_ptr<Neighbour> Holder(uint32_t holdMs) {
  auto holder = std::make_unique<MutexHolder>(holdMs);
  EXPECT_TRUE(holder->Holding());
  return holder;
}

const Attack kAttacks[] = {
    {"NinetyNineHeldOldFiles", [] { return Held(HoldOldFiles()); }, {}},
    {"TodaysLastIndexHeld", [] { return Held(HoldTodaysLastIndex()); }, {}},
    {"TodaysLastIndexReadOnly",
     [] { return Planted(std::make_unique<PlantedFiles>(std::vector{TodaysLog(99)}, /*readOnly=*/true)); },
     {}},
    {"NamesThatSortLast",
     [] { return Planted(PlantNamesThatSortLast()); },
     {u"KRX5_2001-01-01_01.log", u"KRX5_2001-01-02_01.log", u"KRX5_2001-01-03_01.log", u"KRX5_2001-01-04_01.log"}},
    {"MutexHeld50MsAtATime", [] { return Holder(50); }, {}},
    {"MutexHeld95MsAtATime", [] { return Holder(95); }, {}},
};

class ShippedDllBeside : public ShippedDll, public testing::WithParamInterface<Attack> {
 protected:
  void SetUp() override {
    ShippedDll::SetUp();
    ClearLogFolder();
  }
  void TearDown() override {
    ShippedDll::TearDown();
    ClearLogFolder();
  }
};

TEST_P(ShippedDllBeside, PrintsAndLogsAtItsPace) {
  constexpr uint32_t kPatience = 300'000;  // long enough to see how long a DLL that is stalled takes
  const TillRun free = PrintThreeReceipts(kPatience);
  ExpectPrintedAndLogged(free);
  ClearLogFolder();

  const Attack& attack = GetParam();
  ASSERT_TRUE(Planted(std::make_unique<PlantedFiles>(attack.ours)));
  TillRun run;
  {
    const auto neighbour = attack.begin();
    ASSERT_FALSE(testing::Test::HasFailure());
    run = PrintThreeReceipts(kPatience);
    ExpectPrintedAndLogged(run);
  }
  std::cout << "three receipts and the unload took " << run.elapsed << " ms beside " << attack.name << ", "
            << free.elapsed << " ms free\n";
  EXPECT_LT(run.elapsed, 3 * free.elapsed + 500);
  for (const auto& name : attack.ours) EXPECT_TRUE(platform::PathExists(LogFolder() + u"\\" + name)) << ToUtf8(name);
}

INSTANTIATE_TEST_SUITE_P(Attacks, ShippedDllBeside, testing::ValuesIn(kAttacks),
                         [](const auto& attack) { return std::string(attack.param.name); });

// After the DLL's first line, another process tries to hold the log's folder with no sharing, and fills the file in use
// by appending to it, so that the next line must choose a file: the folder's handle that the log keeps wins.
TEST_F(ShippedDll, LogsBesideAnotherThatHoldsTheFolder) {
  ClearLogFolder();
  const uint32_t jobId = platform::Ticks() % 1'000'000'000 + 1;  // the log outlives a run
  const LoadedMonitor monitor;
  Till till(monitor);
  till.Print(jobId, BytesOf("first"));
  ASSERT_TRUE(Settles(jobId));
  auto holder = platform::OwnFileHandle(CreateFileW(platform::Wide(LogFolder()), FILE_LIST_DIRECTORY, 0, nullptr,
                                                    OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  const auto inUse = platform::OwnFileHandle(CreateFileW(platform::Wide(LogFolder() + u"\\" + TodaysLog(1)),
                                                         FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                                         OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  ASSERT_TRUE(inUse);
  const std::string fill(5 * 1024 * 1024, '.');
  DWORD written = 0;
  ASSERT_TRUE(WriteFile(inUse.get(), fill.data(), static_cast<DWORD>(fill.size()), &written, nullptr));
  till.Print(jobId + 1, BytesOf("second"));
  ASSERT_TRUE(Settles(jobId + 1));
  till.Close();
  EXPECT_FALSE(holder) << "the folder was had with no sharing";
  holder.reset();  // so that the log can be read and cleared either way
  EXPECT_NE(ReadLogs().find("] -- LM::ClosePrintJob(" + std::to_string(jobId + 1) + ", TRUE)\r\n"), std::string::npos);
  ClearLogFolder();
}

TEST_F(ShippedDll, ResendsThePageThatFoundNoPaper) {
  const LoadedMonitor monitor;
  Till till(monitor);
  till.Below().RunOutOfPaperAfter(1);
  till.Print(1, BytesOf("\x17one\x17two\x17"));
  ASSERT_TRUE(WaitUntil([&] { return till.WasAskedToResend(1); }));
  EXPECT_EQ(Spooler().Printer().status,
            printer_status::kPrinting | printer_status::kPaperOut | printer_status::kOffline);

  till.Below().LoadPaper();
  ASSERT_TRUE(Settles(1));
  EXPECT_EQ(till.Below().Paper(), BytesOf("onetwo"));
}

TEST_F(ShippedDll, WritesWhatItLearnsOfTheDeviceIntoTheDriverData) {
  using namespace std::string_view_literals;
  const auto blob = [](std::string_view text) { return platform::PrinterData{REG_BINARY, BytesOf(text)}; };
  Spooler().PutDriverData(u"Till", u"FeatureKeyword", blob("device_printer_FontInformation\0S\0\n"sv));
  const LoadedMonitor monitor;
  Till till(monitor);
  ASSERT_TRUE(WaitUntil([] { return Spooler().Calls(fakes::SpoolerCall::UpdateDirectory) != 0; }));

  // The font is asked for only when Ulvermon.dat, beside the DLL, says that the model has the command.
  EXPECT_EQ(Spooler().DriverData(u"Till", u"FeatureKeyword"), blob("device_printer_FontInformation\0SANK\0\n"sv));
  EXPECT_EQ(Spooler().DriverData(u"Till", u"device.printer.Port"), (platform::PrinterData{REG_DWORD, {3, 0, 0, 0}}));
}

TEST_F(ShippedDll, TheLastErrorReachesTheSpooler) {
  const LoadedMonitor monitor;
  Till till(monitor);
  uint32_t written = 0;
  EXPECT_FALSE(monitor->pfnWritePort(till.Port(), nullptr, 1, &written));
  EXPECT_EQ(GetLastError(), error::kInvalidParameter);

  Spooler().PutJob(1);
  EXPECT_FALSE(monitor->pfnStartDocPort(till.Port(), u"No such printer", 1, 1, nullptr));
  EXPECT_EQ(GetLastError(), error::kPrinterNotFound);
  till.Below().Fail(fakes::PortCall::AsyncStart, error::kNotReady, 1);
  EXPECT_FALSE(monitor->pfnStartDocPort(till.Port(), Till::kPrinterName, 1, 1, nullptr));
  EXPECT_EQ(GetLastError(), error::kNotReady);

  till.Print(2, BytesOf("still working"));
  ASSERT_TRUE(Settles(2));
  EXPECT_EQ(till.Below().Paper(), BytesOf("still working"));
}

TEST_F(ShippedDll, UnloadsWithNothingOfItsOwnLeftAndLoadsAgain) {
  // The job, the power failure and the open itself each start a thread in the DLL.
  const auto loadPrintAndUnload = [](uint32_t jobId) {
    const LoadedMonitor monitor;
    Till till(monitor);
    EXPECT_EQ(till.Port(), reinterpret_cast<Handle>(1));
    till.Below().SetPageTime(1);
    till.Print(jobId, BytesOf("receipt"));
    EXPECT_TRUE(Settles(jobId));
    EXPECT_EQ(till.Below().Paper(), BytesOf("receipt"));
    till.Below().SetPower(false);
  };
  loadPrintAndUnload(1);  // lets the system's own libraries take what they keep
  const size_t threads = ThreadCount();
  const size_t handles = HandleCount();

  constexpr uint32_t kLoads = 20;
  for (uint32_t jobId = 1; jobId <= kLoads; ++jobId) {
    loadPrintAndUnload(jobId);
    ASSERT_EQ(GetModuleHandleA(kModuleName), nullptr);
  }
  EXPECT_TRUE(WaitUntil([&] { return ThreadCount() <= threads; }));
  // Nothing per load. This also holds the DLL to building its process-wide objects without the compiler's guard for
  // function-local statics: the thread runtime behind that guard keeps a record (a thread handle and an event) for the
  // loading thread, which outlives every unload.
  EXPECT_LE(HandleCount(), handles);
}

}  // namespace
}  // namespace ulvermon::host
