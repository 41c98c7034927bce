// What printing through Ulvermon.dll costs, beside what the printer and the log's system calls cost anyway.

#include <windows.h>

#include "platform/known_folders.h"
#include "report.h"
#include "windows/till.h"

namespace ulvermon::bench {
namespace {

using host::LoadedMonitor;
using host::Till;

constexpr uint32_t kReceipts = 20;
constexpr int kWrites = 500;

void Await(const std::function<bool()>& done) {
  if (!host::WaitUntil(done)) throw std::runtime_error("the receipts were not printed");
}

// The printer's own time: all the jobs are handed to the port monitor at once, with no language monitor in between.
void PrintDirectly(fakes::FakePortMonitor& below, Handle port) {
  const uint32_t printed = below.JobsPrinted();
  for (uint32_t jobId = 1; jobId <= kReceipts; ++jobId) {
    for (const uint32_t command : {PH_COMMAND_ASYNC_START, PH_COMMAND_ASYNC_EOP}) {
      const uint32_t record[] = {command, jobId};
      below.Table()->pfnGetPrinterDataFromPort(port, PH_COMMAND_ASYNC, nullptr, record, sizeof record, nullptr, 0,
                                               nullptr);
    }
  }
  Await([&] { return below.JobsPrinted() == printed + kReceipts; });
}

void PrintThroughMonitor(Till& till) {
  const uint32_t printed = till.Below().JobsPrinted();
  const Bytes receipt(1500, 'r');
  for (uint32_t jobId = 1; jobId <= kReceipts; ++jobId) till.Print(jobId, receipt);
  Await([&] { return till.Below().JobsPrinted() == printed + kReceipts && Till::IsSettled(kReceipts); });
}

void BackToBackReceipts(const LoadedMonitor& monitor) {
  Till till(monitor);
  fakes::FakePortMonitor bare;
  Handle barePort = nullptr;
  bare.Table()->pfnOpenPort(bare.MonitorHandle(), u"WLNPRT002", &barePort);
  Compare(
      "20 receipts back to back, 100 ms each", 1.10, 2, [&] { PrintThroughMonitor(till); },
      [&] { PrintDirectly(bare, barePort); });
}

// The system calls without which no line gets into the log: the time, the mutex that all processes share, the move
// to the end of the file, the write and the new size.
class BareLog {
 public:
  BareLog() {
    if (mutex_ == nullptr || file_ == INVALID_HANDLE_VALUE) throw std::runtime_error("cannot open the bare log");
  }
  BareLog(const BareLog&) = delete;
  ~BareLog() {
    CloseHandle(file_);
    CloseHandle(mutex_);
  }

  void WriteLine() const {
    SYSTEMTIME now;
    DWORD written = 0;
    LARGE_INTEGER size;
    WaitForSingleObject(mutex_, INFINITE);
    GetLocalTime(&now);
    SetFilePointerEx(file_, {}, nullptr, FILE_END);
    WriteFile(file_, line_.data(), static_cast<DWORD>(line_.size()), &written, nullptr);
    GetFileSizeEx(file_, &size);
    ReleaseMutex(mutex_);
  }

 private:
  const std::string line_ = std::string(100, 'l');
  const std::u16string path_ = platform::CommonAppDataFolder().value() + u"\\bare.log";
  const HANDLE mutex_ = CreateMutexW(nullptr, FALSE, L"Global\\UlvermonBareLog");
  const HANDLE file_ = CreateFileW(reinterpret_cast<const wchar_t*>(path_.c_str()), GENERIC_WRITE, 0, nullptr,
                                   CREATE_ALWAYS, FILE_FLAG_DELETE_ON_CLOSE, nullptr);
};

void FourKibWrites(const LoadedMonitor& monitor) {
  Till till(monitor);
  till.Below().KeepNoHistory();
  const BareLog log;
  const Bytes block(4096, 'w');
  const auto write = [&] {
    for (int i = 0; i < kWrites; ++i) till.Write(block);
  };
  const auto logTwoLinesEach = [&] {
    for (int i = 0; i < 2 * kWrites; ++i) log.WriteLine();
  };

  till.Begin(1);
  Compare("500 writes of 4 KiB", 1.5, 15, write, logTwoLinesEach);
  if (till.Below().LastWriteAddress() != block.data()) throw std::runtime_error("job data was copied");
  till.End(1);
}

}  // namespace
}  // namespace ulvermon::bench

int main() try {
  ulvermon::fakes::Spooler().AddPrinter();
  const ulvermon::host::LoadedMonitor monitor;
  ulvermon::bench::BackToBackReceipts(monitor);
  ulvermon::bench::FourKibWrites(monitor);
} catch (const std::exception& failure) {
  std::fprintf(stderr, "monitor_bench: %s\n", failure.what());
  return 1;
}
