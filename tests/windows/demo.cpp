// The host behind scripts/demo. It prints its standard input, or with --sample a receipt during which the paper runs
// out, through Ulvermon.dll, and shows what the spooler and the printer saw.

#include <fcntl.h>
#include <io.h>

#include <algorithm>
#include <cstdio>

#include "windows/till.h"

namespace ulvermon::host {
namespace {

using fakes::Spooler;
using fakes::SpoolerChange;
namespace printer_status = platform::printer_status;
namespace job_status = platform::job_status;

constexpr uint32_t kJobId = 1;
constexpr uint32_t kPaperChangeTime = 1000;
constexpr size_t kBytesPerRow = 16;
constexpr size_t kMostBytesShown = 1024;

// A page mark leads the job, so that a page can be resent, and ends each of its two pages.
constexpr std::string_view kSampleReceipt =
    "\x17"
    "\x1B@CORNER BAKERY\n"
    "2 rye loaves    7.80\n"
    "1 plum tart     3.45\n"
    "\x17"
    "TOTAL          11.25\n"
    "Thank you!\n"
    "\x1DV\x01"
    "\x17";

struct BitName {
  uint32_t bit;
  const char* name;
};

constexpr BitName kPrinterStatusNames[] = {
    {printer_status::kPrinting, "printing"},
    {printer_status::kPaperOut, "paper out"},
    {printer_status::kOffline, "offline"},
    {printer_status::kDoorOpen, "door open"},
    {printer_status::kManualFeed, "manual feed"},
    {printer_status::kNotAvailable, "not available"},
    {printer_status::kInitializing, "initializing"},
    {printer_status::kTonerLow, "ink low"},
    {printer_status::kNoToner, "no ink"},
    {printer_status::kUserIntervention, "needs attention"},
};

constexpr BitName kJobStatusNames[] = {{job_status::kPrinted, "marked as printed"}, {job_status::kError, "in error"}};

std::string NameBits(uint32_t bits, std::span<const BitName> names) {
  std::string text;
  for (const auto& [bit, name] : names) {
    if (bits & bit) text.append(text.empty() ? "" : ", ").append(name);
  }
  return text.empty() ? "ready" : text;
}

const char* NameCommand(platform::JobCommand command) {
  switch (command) {
    case platform::JobCommand::LastPageEjected:
      return "last page ejected";
    case platform::JobCommand::Delete:
      return "taken off the queue";
    case platform::JobCommand::Restart:
      return "restarted";
  }
  return "unknown command";
}

// Prints what happens as it happens, from any thread.
class Timeline {
 public:
  void Say(const char* who, const std::string& what) const {
    std::printf("  %5u ms  %-8s %s\n", platform::Ticks() - start_, who, what.c_str());
    std::fflush(stdout);
  }

  void operator()(const SpoolerChange& change) const {
    switch (change.kind) {
      case SpoolerChange::Kind::PrinterStatus:
        return Say("status", NameBits(change.value, kPrinterStatusNames));
      case SpoolerChange::Kind::JobStatus:
        return Say("job", NameBits(change.value, kJobStatusNames));
      case SpoolerChange::Kind::JobCommand:
        return Say("job", NameCommand(static_cast<platform::JobCommand>(change.value)));
    }
  }

 private:
  uint32_t start_ = platform::Ticks();
};

Bytes ReadStandardInput() {
  _setmode(_fileno(stdin), _O_BINARY);
  Bytes bytes;
  uint8_t block[Till::kWriteSize];
  while (const size_t count = std::fread(block, 1, sizeof block, stdin)) Append(bytes, {block, count});
  if (std::ferror(stdin)) throw std::runtime_error("cannot read the file to print");
  return bytes;
}

// `job` is what was sent to print, and `bytes` what reached the printer.
void ShowBytes(ByteView job, ByteView bytes) {
  std::printf("\nThe printer received %zu bytes", bytes.size());
  // The monitor answers a leading page mark itself, by telling the port below that the pages may be resent.
  if (!job.empty() && job.front() == kPageMark) {
    std::printf(", all of the job but its leading page mark, which is the monitor's and not the printer's");
  }
  std::printf(":\n");
  for (size_t offset = 0; offset < std::min(bytes.size(), kMostBytesShown); offset += kBytesPerRow) {
    const ByteView row = Slice(bytes, offset, kBytesPerRow);
    std::printf("  %04zx ", offset);
    for (const uint8_t byte : row) std::printf(" %02x", byte);
    std::printf("%*s", static_cast<int>(3 * (kBytesPerRow - row.size()) + 2), "");
    for (const uint8_t byte : row) std::putchar(byte >= ' ' && byte <= '~' ? byte : '.');
    std::putchar('\n');
  }
  if (bytes.size() > kMostBytesShown) std::printf("  and %zu more\n", bytes.size() - kMostBytesShown);
}

void ChangePaper(Till& till, const Timeline& timeline) {
  if (!WaitUntil([&] { return till.WasAskedToResend(kJobId); })) throw std::runtime_error("no page was resent");
  timeline.Say("monitor", "has the failed page resent");
  platform::Delay(kPaperChangeTime);
  timeline.Say("cashier", "loads a new roll");
  till.Below().LoadPaper();
}

// True when the job was printed.
bool Run(bool sample) {
  const Bytes job = sample ? ToBytes(AsBytes(kSampleReceipt)) : ReadStandardInput();
  const Timeline timeline;
  std::printf("Printing %zu bytes through Ulvermon.dll:\n", job.size());
  Spooler().AddPrinter();
  Spooler().Observe(timeline);

  const LoadedMonitor monitor;
  Till till(monitor);
  timeline.Say("spooler", "has opened the port and sends the job");
  if (sample) till.Below().RunOutOfPaperAfter(1);
  till.Print(kJobId, job);
  if (sample) ChangePaper(till, timeline);
  // The monitor's own time-out ends a job that the printer never finishes.
  WaitUntil([] { return Till::IsSettled(kJobId); }, kInfinite);
  till.Close();
  Spooler().Observe(nullptr);

  ShowBytes(job, till.Below().Received());
  const bool printed = job.empty() || till.Below().JobsPrinted() == 1;
  std::printf("\nThe job was %s.\n", job.empty() ? "empty" : printed ? "printed" : "not printed");
  return printed;
}

}  // namespace
}  // namespace ulvermon::host

int main(int argc, char** argv) try {
  _setmode(_fileno(stdout), _O_BINARY);  // the lines go to a Unix terminal
  return ulvermon::host::Run(argc > 1 && argv[1] == std::string_view("--sample")) ? 0 : 1;
} catch (const std::exception& failure) {
  std::fprintf(stderr, "demo: %s\n", failure.what());
  return 1;
}
