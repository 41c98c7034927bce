// One till with a printer on every kind of cable, all printing at once while the shop does its worst. The seed decides
// the jobs, the faults, the order of the threads and whether the tick count wraps meanwhile.
//
// ULVERMON_SEED is the first seed and ULVERMON_SEEDS the number of them: ten from 1 when neither is set, and the named
// seed alone when only ULVERMON_SEED is. ULVERMON_LOG=1 prints the monitor's log. What a seed leaves in the library's
// process-wide objects (its counters, the state of its long-lived parts) would shape the next seed's run, so each seed
// of a range runs in a process of its own, and every seed replays alone. A seed that fails prints the one command
// that replays it by itself.

#include <gmock/gmock.h>

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <list>
#include <optional>
#include <set>
#include <string_view>
#include <utility>

#include "fakes/log_reader.h"
#include "fakes/sample_model.h"
#include "logging/log.h"
#include "platform/thread.h"
#include "sim/power_window.h"
#include "sim/scheduler.h"
#include "system/seed_processes.h"
#include "system/station.h"

namespace ulvermon::system_test {
namespace {

using platform::Delay;
using sim::Random;

constexpr uint32_t kJobsPerShift = 3;
constexpr uint32_t kLongestFault = 15'000;
constexpr uint32_t kPatience = 200'000;  // longer than the printing time-out
constexpr uint32_t kCalmAfter = 15'000;  // a fault is over for the monitor this long after it was mended
constexpr uint64_t kSuspend = 4, kResume = 18;

enum class Fault { None, PaperOut, CoverOpen, PowerLoss, CablePulled, Garbage, OtherHost, Suspend, Deleted, kCount };

struct Job {
  uint32_t id;
  uint32_t pages;
  Fault fault;
  bool started = false;
  bool calm = true;  // no fault came near it
};

// One station's jobs, each with a fault that comes at some moment of it.
class Shift {
 public:
  Shift(Cable cable, uint32_t firstJobId) : station_(cable), nextJobId_(firstJobId) {}

  void Start() {
    ASSERT_TRUE(clerk_.Start("clerk", [this] { Work(); }));
  }
  bool Running() const { return clerk_.Running(); }

  void Judge(const std::set<std::string>& log) const {
    SCOPED_TRACE(ToUtf8(station_.queue()) + ": " + station_.Paper());
    for (const Job& job : jobs_) {
      SCOPED_TRACE(testing::Message() << "job " << job.id << " with fault " << static_cast<int>(job.fault));
      EXPECT_EQ(fakes::Spooler().JobCommands(job.id).size(), job.started ? 1u : 0u) << "not exactly one fate";
      JudgePaper(job, log.contains("-- LM::ClosePrintJob(" + std::to_string(job.id) + ", TRUE)"));
    }
  }

 private:
  void Work() {
    ASSERT_TRUE(station_.Open());
    for (uint32_t i = 0; i < kJobsPerShift; ++i) {
      Delay(Random(2) ? 0 : Random(5000));
      ASSERT_NO_FATAL_FAILURE(PrintUnder(static_cast<Fault>(Random(static_cast<uint32_t>(Fault::kCount)))));
    }
    for (const Job& job : jobs_) EXPECT_TRUE(!job.started || AwaitFate(job.id, kPatience)) << "job " << job.id;
    Delay(kCalmAfter);
    PrintInPeace();
    station_.Close();
  }

  Job& NewJob(Fault fault) { return jobs_.emplace_back(Job{nextJobId_++, 1 + Random(4), fault}); }

  void PrintUnder(Fault fault) {
    Job& job = NewJob(fault);
    if (fault != Fault::None) Disturb();
    if (sim::Now() < calmAt_) job.calm = false;

    platform::Thread shop;
    const bool early = Random(4) == 0;  // then the fault may come before the job has the port
    const auto strike = [&] { ASSERT_TRUE(shop.Start("shop", [&] { Strike(fault, job.id); })); };
    if (early) strike();
    job.started = station_.StartJob(job.id);
    if (!early) strike();
    const bool closeEarly = Random(8) == 0;
    if (job.started) Send(job, closeEarly && Random(2));
    if (closeEarly) {
      Disturb();
      Delay(Random(200));
      station_.Close();
      ASSERT_TRUE(station_.Open());
    }
    shop.Join();
    if (fault != Fault::None || closeEarly) calmAt_ = sim::Now() + kCalmAfter;
  }

  void Send(const Job& job, bool leaveOpen) {
    const std::string data = JobData(job.id, job.pages);
    for (size_t at = 0; at < data.size();) {
      const size_t size = 1 + Random(60);
      if (!station_.Write(std::string_view(data).substr(at, size))) break;
      at += size;
      Delay(Random(20));
    }
    if (!leaveOpen) station_.EndJob();
  }

  void Disturb() {
    for (Job& job : jobs_) job.calm &= AwaitFate(job.id, 0);
  }

  void Strike(Fault fault, uint32_t jobId) {
    Delay(Random(300));
    Set(fault, true, jobId);
    Delay(Random(2) ? Random(500) : Random(kLongestFault));
    Set(fault, false, jobId);
  }

  void Set(Fault fault, bool on, uint32_t jobId) {
    WriteLog(kLogTrace, u"== %s: fault %d %s", station_.queue(), fault, on ? u"comes" : u"goes");
    const bool own = station_.cable() == Cable::Own;
    switch (fault) {
      case Fault::PaperOut:
        if (own) return on ? station_.ownPort().RunOutOfPaperAfter(Random(3)) : station_.ownPort().LoadPaper();
        return station_.printer().LoadPaper(on ? std::optional<size_t>(Random(60)) : std::nullopt);
      case Fault::CoverOpen:
        if (own) return on ? station_.ownPort().FailNextPage() : void();
        return station_.printer().SetCoverOpen(on);
      case Fault::PowerLoss:
        return station_.SetPower(!on);
      case Fault::CablePulled:
        return own ? station_.ownPort().Stall(on) : station_.SetPlugged(!on);
      case Fault::Garbage:
        return on ? Babble() : SwitchOffAndOn();
      case Fault::OtherHost:
        return station_.SetTakenByAnotherHost(on);
      case Fault::Suspend:
        if (station_.cable() == Cable::Network) sim::BroadcastPower(on ? kSuspend : kResume);
        return;
      case Fault::Deleted:
        return on ? fakes::Spooler().CancelJob(jobId) : void();
      default:
        return;
    }
  }

  void Babble() {
    Bytes noise(1 + Random(40));
    for (uint8_t& byte : noise) byte = static_cast<uint8_t>(Random(256));
    if (station_.cable() == Cable::Own) return station_.ownPort().Emit(PHE_DATA_ASB, noise);
    station_.printer().Blurt(noise);
  }

  // Noise can pass for a status, or swallow an answer, and only the printer's next start sets that right.
  void SwitchOffAndOn() {
    station_.SetPower(false);
    Delay(kLongestFault);
    station_.SetPower(true);
    if (station_.cable() == Cable::Own) station_.ownPort().LoadPaper();  // which reports its status anew
  }

  void PrintInPeace() {
    EXPECT_EQ(station_.Status(), 0u) << ToUtf8(station_.queue()) << " is idle and well";
    Job& job = NewJob(Fault::None);
    job.started = station_.Submit(job.id, JobData(job.id, job.pages));
    EXPECT_TRUE(job.started && AwaitFate(job.id, kPatience)) << ToUtf8(station_.queue()) << " prints the next job";
  }

  // A page goes out only when the one before it is confirmed, so an earlier page after a later one is a confirmed page
  // printed twice.
  void JudgePaper(const Job& job, bool finished) const {
    const std::string paper = station_.Paper();
    size_t lastCopyBefore = 0;
    for (uint32_t page = 0; page < job.pages; ++page) {
      const size_t first = paper.find(PageText(job.id, page)), last = paper.rfind(PageText(job.id, page));
      if (first == std::string::npos) {
        EXPECT_FALSE(finished || job.calm) << "page " << page << " is lost";
        lastCopyBefore = std::string::npos;
        continue;
      }
      EXPECT_GE(first, lastCopyBefore) << "page " << page << " is out of order";
      EXPECT_TRUE(first == last || !job.calm) << "page " << page << " is doubled with no fault near";
      lastCopyBefore = last;
    }
  }

  Station station_;
  uint32_t nextJobId_;
  std::list<Job> jobs_;
  uint64_t calmAt_ = 0;
  platform::Thread clerk_;
};

constexpr char kScenario[] = "FaultScenario.EveryJobMeetsOneFateAndEveryPortRecovers";
constexpr unsigned kSeedsAtOnce = 4;

std::string ReplayCommand(uint64_t seed) {
  return "ULVERMON_SEED=" + std::to_string(seed) + " ULVERMON_SEEDS=1 " + ThisProgram() +
         " --gtest_filter='FaultScenario.*'";
}

void ShowLogIfAsked() {
  if (!std::getenv("ULVERMON_LOG")) return;
  for (const std::string& line : fakes::LoggedLines()) std::puts(line.c_str());
}

// Meanwhile a healthy printer takes its own time and not a millisecond more, whatever is stuck beside it.
void PrintBesideTheOthers(const std::list<Shift>& shifts) {
  constexpr uint32_t kPageTime = 100;
  Station healthy(Cable::Own, u"WLNPRT002");
  healthy.ownPort().SetPageTime(kPageTime);
  ASSERT_TRUE(healthy.Open());
  const auto othersWork = [&] { return std::any_of(shifts.begin(), shifts.end(), std::mem_fn(&Shift::Running)); };
  for (uint32_t jobId = 1000; othersWork(); ++jobId) {
    if (sim::Now() > 5 * kPatience) {
      ShowLogIfAsked();
      sim::Fatal("a port is stuck for good; the seed replays with " + ReplayCommand(sim::Seed()));
    }
    const uint64_t start = sim::Now();
    ASSERT_TRUE(healthy.Submit(jobId, "receipt"));
    Delay(kPageTime + 1);
    EXPECT_TRUE(AwaitFate(jobId, 0));
    EXPECT_EQ(sim::Now() - start, kPageTime + 1);
    Delay(Random(4000));
  }
}

std::set<std::string> Log() {
  const auto messages = fakes::LoggedMessages();
  return {messages.begin(), messages.end()};
}

void RunScenario(uint64_t seed) {
  sim::Restart(seed, seed % 2 ? 1'000'000 : 0xFFFFFFFF - static_cast<uint32_t>(seed * 7919 % 30'000));
  fakes::InstallSampleModel();
  {
    std::list<Shift> shifts;
    shifts.emplace_back(Cable::Own, 100);
    for (Cable cable : kStandardCables) shifts.emplace_back(cable, 100 * (1 + static_cast<uint32_t>(cable)));
    for (Shift& shift : shifts) shift.Start();
    PrintBesideTheOthers(shifts);

    ShowLogIfAsked();
    const std::set<std::string> log = Log();
    for (const Shift& shift : shifts) shift.Judge(log);
  }
  EXPECT_THAT(sim::RunningThreads(), testing::IsEmpty());
  EXPECT_EQ(sim::OpenSockets(), 0u);
  EXPECT_EQ(fakes::Spooler().OpenHandles(), 0u);
  EXPECT_EQ(fakes::Spooler().UnbalancedReverts(), 0);
  EXPECT_EQ(fakes::Spooler().StaleHandleUses(), 0u);
}

// The library's long-lived objects hold no handle once every port has closed, so a seed's process ends with the
// handles that it began with.
void RunSeedHere(uint64_t seed) {
  const size_t handles = sim::OpenHandles();
  RunScenario(seed);
  EXPECT_EQ(sim::OpenHandles(), handles) << "handles left open";
  // Printed, not traced: most checks fail on a shift's own thread.
  if (testing::Test::HasFailure()) std::printf("The seed replays with %s\n", ReplayCommand(seed).c_str());
}

void RunSeedsApart(uint64_t first, uint64_t count) {
  const bool showAll = std::getenv("ULVERMON_LOG") != nullptr;
  std::optional<uint64_t> firstFailed;
  for (const SeedOutcome& outcome : SeedProcesses(kScenario, kSeedsAtOnce).Run(first, count)) {
    if (outcome.passed && !showAll) continue;
    std::printf("---- seed %lu\n%s", outcome.seed, outcome.output.c_str());
    if (outcome.passed) continue;
    ADD_FAILURE() << "seed " << outcome.seed << " fails; it replays with " << ReplayCommand(outcome.seed);
    firstFailed = std::min(firstFailed.value_or(outcome.seed), outcome.seed);
  }
  // So that the line printed for a failed test names that seed rather than the first.
  if (firstFailed) sim::Restart(*firstFailed);
}

// A count of seeds is a positive decimal number; anything else would run no seed and pass.
std::optional<uint64_t> SeedCount(std::string_view text) {
  uint64_t count = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), count);
  if (error != std::errc() || end != text.data() + text.size() || count == 0) return std::nullopt;
  return count;
}

TEST(SeedCount, IsAPositiveNumberAndNothingElse) {
  const std::pair<std::string_view, std::optional<uint64_t>> kCases[] = {
      {"1", 1},
      {"1000", 1000},
      {"0", std::nullopt},
      {"abc", std::nullopt},
      {"", std::nullopt},
      {"-3", std::nullopt},
      {"+3", std::nullopt},
      {" 3", std::nullopt},
      {"12abc", std::nullopt},
      {"18446744073709551616", std::nullopt},  // one past the largest
  };
  for (const auto& [text, count] : kCases) EXPECT_EQ(SeedCount(text), count) << '"' << text << '"';
}

TEST(FaultScenario, EveryJobMeetsOneFateAndEveryPortRecovers) {
  const char* count = std::getenv("ULVERMON_SEEDS");
  const std::optional<uint64_t> seeds = count ? SeedCount(count) : std::getenv("ULVERMON_SEED") ? 1 : 10;
  ASSERT_TRUE(seeds) << "ULVERMON_SEEDS is how many seeds to run, a positive number, not \"" << count << '"';
  if (*seeds == 1) return RunSeedHere(sim::Seed());
  RunSeedsApart(sim::Seed(), *seeds);
}

}  // namespace
}  // namespace ulvermon::system_test
