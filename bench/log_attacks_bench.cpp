// What another account of the till can make printing pay through the log: three receipts and the unload beside each
// hostile neighbour, against the same free of it, in turns.

#include <windows.h>

#include <functional>
#include <memory>
#include <stdexcept>
#include <string>

#include "report.h"
#include "windows/neighbours.h"
#include "windows/till.h"

namespace ulvermon::bench {
namespace {

using host::LoadedMonitor;
using host::Neighbour;
using host::Till;

// The greatest slowdown that still passes: if the free run takes 400 ms, the hindered one may take
// 500.
constexpr double kTarget = 1.25;
constexpr int kRounds = 3;
constexpr uint32_t kReceipts = 3;

// Loads the monitor inside the measured work, so each figure includes its start and its unload.
// The till is declared after the monitor and so is destroyed before it.
void PrintThreeReceipts() {
  // Counts on across all runs of the process, so a wait below never asks about the number of an
  // earlier run's receipt.
  static uint32_t nextJob = 1;
  const LoadedMonitor monitor;
  Till till(monitor);
  for (uint32_t receipt = 0; receipt < kReceipts; ++receipt) {
    const uint32_t jobId = nextJob++;
    const std::string text = "receipt " + std::to_string(jobId);
    till.Print(jobId, ToBytes(AsBytes(text)));
    // The next receipt is handed over only once this one is settled, so the waits add up. A
    // receipt that does not settle ends the whole program through the handler of main.
    if (!host::WaitUntil([=] { return Till::IsSettled(jobId); })) throw std::runtime_error("a receipt was not printed");
  }
}

// The best of a few runs beside the neighbour and of as many free ones, each on a log folder emptied before it.
void Beside(const char* name, const std::function<std::unique_ptr<Neighbour>()>& neighbour) {
  double ms = 0, floorMs = 0;
  for (int round = 0; round < kRounds; ++round) {
    host::ClearLogFolder();
    const double free = Milliseconds(PrintThreeReceipts);
    host::ClearLogFolder();
    // Set up after the folder is emptied and before the stopwatch starts, so its own cost is not
    // counted. It lives to the end of the round, which keeps it out of the next free run.
    const auto present = neighbour();
    const double hindered = Milliseconds(PrintThreeReceipts);
    // The first round is taken as it is, since the initial 0 would win every comparison: 130, 110
    // and 120 ms give 110.
    ms = round == 0 ? hindered : std::min(ms, hindered);
    floorMs = round == 0 ? free : std::min(floorMs, free);
  }
  host::ClearLogFolder();
  Report(name, ms, floorMs, kTarget);
}

// Takes readiness as a value of its own because the caller moves the pointer into the same call.
// The order in which arguments are initialized is not fixed, so asking the object there could
// reach a pointer already emptied.
template <class Made>
std::unique_ptr<Neighbour> Checked(std::unique_ptr<Made> made, bool ready) {
  if (!ready) throw std::runtime_error("the neighbour could not be set up");
  return made;
}

}  // namespace
}  // namespace ulvermon::bench

int main() try {
  using namespace ulvermon;
  using namespace ulvermon::host;
  using bench::Beside;
  using bench::Checked;
  // Once for all the cases, which share this one process.
  fakes::Spooler().AddPrinter();
  Beside("3 receipts beside 99 held old log files", [] {
    auto files = HoldOldFiles();
    const bool ready = files->Holds();
    return Checked(std::move(files), ready);
  });
  Beside("3 receipts beside today's last index held", [] {
    auto files = HoldTodaysLastIndex();
    const bool ready = files->Holds();
    return Checked(std::move(files), ready);
  });
  Beside("3 receipts beside names that sort last", [] {
    auto files = PlantNamesThatSortLast();
    const bool ready = files->Made();
    return Checked(std::move(files), ready);
  });
  Beside("3 receipts beside a planted next file", [] {
    auto files = std::make_unique<PlantedFiles>(std::vector{TodaysLog(1)});
    const bool ready = files->Made();
    return Checked(std::move(files), ready);
  });
  // The name and the hold time are made anew for each holder; Beside returns before the string
  // behind its name goes away.
  for (const uint32_t holdMs : {50u, 95u}) {
    const std::string name = "3 receipts beside a mutex holder of " + std::to_string(holdMs) + " ms";
    Beside(name.c_str(), [holdMs] {
      auto holder = std::make_unique<MutexHolder>(holdMs);
      const bool ready = holder->Holding();
      return Checked(std::move(holder), ready);
    });
  }
} catch (const std::exception& failure) {
  std::fprintf(stderr, "log_attacks_bench: %s\n", failure.what());
  return 1;
}
