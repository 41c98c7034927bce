// What printing through Ulvermon.dll costs, beside what the printer and the log's system calls cost anyway.

#include <windows.h>

#include <atomic>
#include <memory>
#include <vector>

#include "base/text.h"
#include "platform/known_folders.h"
#include "platform/thread.h"
#include "report.h"
#include "windows/till.h"

namespace ulvermon::bench {
namespace {

using host::LoadedMonitor;
using host::Till;

constexpr uint32_t kReceipts = 20;
constexpr int kWrites = 500;
constexpr int kPorts = 64;

void Await(const std::function<bool()>& done) {
  if (!host::WaitUntil(done)) throw std::runtime_error("the receipts were not printed");
}

// A printer on the fake port monitor alone. Its own time is the floor: all the jobs are handed to it at once, with no
// language monitor in between.
class BarePrinter {
 public:
  BarePrinter() { below_.Table()->pfnOpenPort(below_.MonitorHandle(), u"WLNPRT002", &port_); }

  void PrintReceipts() {
    const uint32_t printed = below_.JobsPrinted();
    for (uint32_t jobId = 1; jobId <= kReceipts; ++jobId) {
      for (const uint32_t command : {PH_COMMAND_ASYNC_START, PH_COMMAND_ASYNC_EOP}) {
        const uint32_t record[] = {command, jobId};
        below_.Table()->pfnGetPrinterDataFromPort(port_, PH_COMMAND_ASYNC, nullptr, record, sizeof record, nullptr, 0,
                                                  nullptr);
      }
    }
    Await([&] { return below_.JobsPrinted() == printed + kReceipts; });
  }

 private:
  fakes::FakePortMonitor below_;
  Handle port_ = nullptr;
};

// Hands the till its receipts, numbered from `firstJob`, and returns once the monitor has the last of them.
void HandOverReceipts(Till& till, uint32_t firstJob) {
  const Bytes receipt(1500, 'r');
  for (uint32_t jobId = firstJob; jobId < firstJob + kReceipts; ++jobId) till.Print(jobId, receipt);
}

void PrintThroughMonitor(Till& till) {
  const uint32_t printed = till.Below().JobsPrinted();
  HandOverReceipts(till, 1);
  Await([&] { return till.Below().JobsPrinted() == printed + kReceipts && Till::IsSettled(kReceipts); });
}

void BackToBackReceipts(const LoadedMonitor& monitor) {
  Till till(monitor);
  BarePrinter bare;
  Compare(
      "20 receipts back to back, 100 ms each", 1.10, 2, [&] { PrintThroughMonitor(till); },
      [&] { bare.PrintReceipts(); });
}

// Tills on the driver's ports WLNPRT001 onwards, each on a printer of its own and driven from a thread of its own, as
// the spooler drives each port.
class Shop {
 public:
  Shop(const LoadedMonitor& monitor, int tills) {
    for (int number = 1; number <= tills; ++number) {
      char port[16], printer[16];
      std::snprintf(port, sizeof port, "WLNPRT%03d", number);
      std::snprintf(printer, sizeof printer, "Till %d", number);
      fakes::Spooler().AddPrinter({.name = Widen(printer), .portNames = Widen(port)});
      tills_.push_back(std::make_unique<Till>(monitor, Widen(port), Widen(printer)));
    }
  }

  // Every till prints its receipts back to back, all at once.
  void PrintEverywhere() {
    std::vector<uint32_t> printed;
    for (const auto& till : tills_) printed.push_back(till->Below().JobsPrinted());
    std::atomic<int> refused = 0;
    {
      std::vector<platform::Thread> spooler(tills_.size());
      for (size_t i = 0; i < tills_.size(); ++i) {
        const bool started = spooler[i].Start("spooler", [&, i] {
          try {
            HandOverReceipts(*tills_[i], FirstJobOf(i));
          } catch (const std::exception&) {
            ++refused;
          }
        });
        if (!started) throw std::runtime_error("cannot start a thread for each port");
      }
    }  // joined
    if (refused != 0) throw std::runtime_error("the monitor refused receipts");
    // One thread looks, so that 64 lookers do not compete with the monitor for the spooler.
    Await([&] {
      for (size_t i = 0; i < tills_.size(); ++i) {
        if (tills_[i]->Below().JobsPrinted() != printed[i] + kReceipts) return false;
        if (!Till::IsSettled(FirstJobOf(i) + kReceipts - 1)) return false;
      }
      return true;
    });
  }

 private:
  // Job ids are shared by all printers.
  static uint32_t FirstJobOf(size_t till) { return 1000 * static_cast<uint32_t>(till + 1); }

  std::vector<std::unique_ptr<Till>> tills_;
};

// Each port's throughput, when all of them print at once, beside the printer's own.
void ManyPortsAtOnce(const LoadedMonitor& monitor) {
  Shop shop(monitor, kPorts);
  BarePrinter bare;
  Compare(
      "64 ports at once, 20 receipts each", 1.10, 2, [&] { shop.PrintEverywhere(); }, [&] { bare.PrintReceipts(); });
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
  ulvermon::bench::ManyPortsAtOnce(monitor);
  ulvermon::bench::FourKibWrites(monitor);
} catch (const std::exception& failure) {
  std::fprintf(stderr, "monitor_bench: %s\n", failure.what());
  return 1;
}
