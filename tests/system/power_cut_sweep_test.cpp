// A power cut at every moment of a job on a slow printer: while a page goes out, while the printer prints it, while its
// confirmation comes back and while the job waits to hear that all of it is printed. The cut may be too short for the
// monitor to see the printer off.
#include <gmock/gmock.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "fakes/sample_model.h"
#include "system/station.h"

namespace ulvermon::system_test {
namespace {

using platform::JobCommand;

constexpr uint32_t kPatience = 60'000;
constexpr uint32_t kJob = 2, kPages = 2;
constexpr uint32_t kMsPerByte = 5;
constexpr uint32_t kSettle = 5000;  // for a cut that came after the job to be seen and over

// The job's pages as the paper shows them: each piece starts a page, and a piece that is only the start of one is a
// page that the cut ended. What follows a whole page up to the next is the tail of a command that the cut split.
// Empty when the paper holds every page in order, with no page twice but one piece or copy of the page that met the
// cut.
std::string FaultInPages(std::string_view paper) {
  std::vector<std::string_view> pieces;
  for (size_t at = paper.find('['); at != std::string_view::npos;) {
    const size_t next = paper.find('[', at + 1);
    pieces.push_back(paper.substr(at, next - at));
    at = next;
  }
  uint32_t page = 0, extras = 0;
  for (size_t index = 0; index < pieces.size(); ++index) {
    const std::string_view piece = pieces[index];
    const std::string text = PageText(kJob, page), before = page > 0 ? PageText(kJob, page - 1) : "";
    if (piece.starts_with(text)) {
      ++page;
    } else if (!before.empty() && piece.starts_with(before)) {
      ++extras;  // the page before, once more
    } else if (text.starts_with(piece) && index + 1 < pieces.size()) {
      ++extras;  // cut short, and the page follows again
    } else {
      return "a piece that is no page where page " + std::to_string(page) + " belongs";
    }
  }
  if (page != kPages) return "only " + std::to_string(page) + " pages";
  return extras > 1 ? "more than one page twice" : "";
}

struct Cut {
  uint32_t after;  // ms after the job was handed over
  uint32_t off;    // how long the power stays off
};

// Empty when the job and the next one came out as they should; otherwise what went wrong.
std::string PrintThrough(Cable cable, std::optional<Cut> cut, uint32_t* took = nullptr) {
  sim::Restart(sim::Seed());
  fakes::InstallSampleModel();
  Station station(cable);
  if (!station.Open() || !station.Submit(1, "first") || !AwaitFate(1, kPatience)) return "the first job failed";
  platform::Delay(1000);

  station.SetPace(kMsPerByte);
  const uint64_t start = sim::Now();
  if (!station.Submit(kJob, JobData(kJob, kPages))) return "the job was refused";
  if (cut) {
    platform::Delay(cut->after);
    station.SetPower(false);
    platform::Delay(cut->off);
    station.SetPower(true);
  }
  if (!AwaitFate(kJob, kPatience)) return "the job met no fate";
  if (took) *took = static_cast<uint32_t>(sim::Now() - start);
  station.SetPace(0);
  platform::Delay(kSettle);
  const bool nextPrinted = station.Submit(3, "next") && AwaitFate(3, kPatience);

  const std::string paper = station.Paper();
  if (!nextPrinted || !paper.starts_with("first") || !paper.ends_with("next")) return "paper " + paper;
  if (fakes::Spooler().JobCommands(kJob) != std::vector{JobCommand::LastPageEjected}) return "not finished: " + paper;
  const std::string fault = FaultInPages(std::string_view(paper).substr(5, paper.size() - 9));
  return fault.empty() ? "" : fault + ": " + paper;
}

class PowerCut : public testing::TestWithParam<Cable> {};

INSTANTIATE_TEST_SUITE_P(EachCable, PowerCut, testing::ValuesIn(kStandardCables));

TEST_P(PowerCut, AtAnyMomentOfAJobResendsOnlyThePageThatWasNotConfirmed) {
  uint32_t took = 0;
  ASSERT_EQ(PrintThrough(GetParam(), std::nullopt, &took), "");
  // A short cut at every other byte that the printer takes, and now and then a long one, which the monitor always sees.
  constexpr struct { uint32_t off, step; } kCuts[] = {{300, 8}, {15'000, 160}};
  for (const auto& [off, step] : kCuts) {
    for (uint32_t after = 0; after <= took + step; after += step) {
      EXPECT_EQ(PrintThrough(GetParam(), Cut{after, off}), "")
          << "power off for " << off << " ms, " << after << " ms into a job that takes " << took << " ms";
    }
  }
}

}  // namespace
}  // namespace ulvermon::system_test
