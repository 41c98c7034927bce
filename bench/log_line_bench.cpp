// A log line beside the system calls that it cannot do without: the mutex, the seek, the write and the size read.

#include <cstdlib>

#include "fakes/log_reader.h"
#include "logging/log.h"
#include "logging/log_front.h"
#include "platform/win32/win32.h"
#include "report.h"

namespace ulvermon {
namespace {

constexpr int kLines = 1000;
constexpr int kRounds = 25;
constexpr double kTarget = 1.5;

// What WriteLines puts into the file, for the same length.
constexpr std::string_view kLine =
    "2031-03-14 09:00:00.000 BNCH  [00000100] -> a typical entry line(0000000012345678, WLNPRT001, 4096)\r\n";

void WriteLines() {
  for (int i = 0; i < kLines; ++i) {
    const CLogFrontUser user;
    WriteLog(kLogTrace, u"-> a typical entry line(%p, %s, %d)", &i, Verbatim(u"WLNPRT001"), 4096);
  }
}

void MakeBareCalls(HANDLE mutex, HANDLE file) {
  for (int i = 0; i < kLines; ++i) {
    DWORD written = 0;
    LARGE_INTEGER size;
    WaitForSingleObject(mutex, INFINITE);
    SetFilePointerEx(file, {}, nullptr, FILE_END);
    WriteFile(file, kLine.data(), kLine.size(), &written, nullptr);
    GetFileSizeEx(file, &size);
    ReleaseMutex(mutex);
  }
}

bool Run() {
  CLogFront& front = GetLogFront();
  front.Initialize(u"BNCH", /*preferOutside=*/false);
  front.DeleteAllLogs();
  WriteLog(kLogTrace, u"begin");  // opens the file, and makes the folder that the floor's file needs too

  const platform::UniqueHandle mutex(CreateMutexW(nullptr, FALSE, L"Global\\log_line_bench"));
  const auto file =
      platform::OwnFileHandle(CreateFileW(platform::Wide(fakes::LogFolder() + u"\\floor.tmp"), GENERIC_WRITE, 0,
                                          nullptr, CREATE_ALWAYS, FILE_FLAG_DELETE_ON_CLOSE, nullptr));
  if (!mutex || !file) return false;
  bench::Compare("1000 log lines", kTarget, kRounds, WriteLines, [&] { MakeBareCalls(mutex.get(), file.get()); });

  const bool noneLost = fakes::CountLogged("a typical entry line") == kLines * kRounds;
  front.DeleteAllLogs();
  return noneLost;
}

}  // namespace
}  // namespace ulvermon

int main() {
  if (ulvermon::Run()) return EXIT_SUCCESS;
  std::fputs("log_line_bench: lines were not written, so the times mean nothing\n", stderr);
  return EXIT_FAILURE;
}
