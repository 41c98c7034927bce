#include "logging/log_file.h"

#include <gmock/gmock.h>

#include <functional>
#include <optional>
#include <utility>

#include "base/text.h"
#include "fakes/log_reader.h"
#include "fakes/spooler.h"
#include "platform/spooler.h"
#include "sim/files.h"
#include "sim/sim.h"

namespace ulvermon {
namespace {

using testing::Contains;
using testing::ElementsAre;
using testing::IsEmpty;
using testing::IsSupersetOf;
using testing::Optional;
using testing::SizeIs;

constexpr char16_t kVoranFolder[] = u"C:\\ProgramData\\VORAN";
constexpr char16_t kElsewhere[] = u"C:\\Users\\Eve";

constexpr uint32_t kUntilMidnight = 15 * 3'600'000;
constexpr uint32_t kOneDay = 24 * 3'600'000;
constexpr size_t kLimit = 0x500000;
constexpr size_t kLineOverhead = 39 + 1;  // with the log name "L"

class LogFile : public testing::Test {
 protected:
  // As the spooler made them.
  static void Put(std::u16string_view name, size_t size = 0) {
    const platform::SpoolerIdentity asSpooler;
    sim::MakeFile(PathOf(name), size);
  }

  // As another account of the till made it, in the folder that the spooler made: the test's thread serves a client.
  static sim::Holds& Plant(std::u16string_view name) {
    {
      const platform::SpoolerIdentity asSpooler;
      sim::MakeFolders(fakes::LogFolder());
    }
    sim::MakeFile(PathOf(name));
    return sim::HoldsOf(PathOf(name));
  }

  static std::u16string PathOf(std::u16string_view name) { return fakes::LogFolder().append(u"\\").append(name); }
  static size_t SizeOf(std::u16string_view name) { return platform::ReadWholeFile(PathOf(name)).value().size(); }

  static std::vector<std::string> Files() {
    std::vector<std::string> names;
    const auto listing = platform::ListFolder(fakes::LogFolder(), u"").value();
    for (const auto& name : listing) names.push_back(ToUtf8(name));
    std::sort(names.begin(), names.end());
    return names;
  }

  LogResult Write(const std::u16string& message) { return log_.Write({}, message.c_str(), {}); }

  sim::Disk& disk_ = sim::State<sim::Disk>();
  CLogFile log_;
};

TEST_F(LogFile, WritesWholeLinesInUtf8) {
  ASSERT_TRUE(log_.Open(u"L"));
  platform::Delay(61'007);
  EXPECT_EQ(log_.Write({}, u"%s %d", MakeFormatArgs(u"\u00E9\u53CE\U0001F9FE", -3)), LogResult::Ok);
  const auto bytes = platform::ReadWholeFile(u"C:\\ProgramData\\VORAN\\quennet\\L_2031-03-14_01.log");
  EXPECT_EQ(AsChars(bytes.value()), "2031-03-14 09:01:01.007 L  [00000100] \u00E9\u53CE\U0001F9FE -3\r\n");
}

TEST_F(LogFile, MasksTheFirstOccurrenceOfEachText) {
  const std::u16string_view masked[] = {u"1234", u"", u"absent", u"Ann"};
  log_.Open(u"L");
  log_.Write(masked, u"Ann paid with 1234, not 1234", {});
  EXPECT_THAT(fakes::LoggedMessages(), ElementsAre("*** paid with ****, not 1234"));
}

TEST_F(LogFile, ALineInTheCurrentFileLooksNothingUp) {
  log_.Open(u"L");
  disk_.lookUps = 0;
  EXPECT_EQ(Write(u"line"), LogResult::Ok);
  EXPECT_EQ(disk_.lookUps, 0U);
}

TEST_F(LogFile, MovesOnWhenALineWouldReachTheLimit) {
  Put(u"L_2031-03-14_01.log", kLimit - 2 * (kLineOverhead + 1));
  log_.Open(u"L");
  Write(u"a");
  EXPECT_THAT(Files(), SizeIs(1));
  Write(u"b");
  EXPECT_EQ(SizeOf(u"L_2031-03-14_01.log"), kLimit - (kLineOverhead + 1));
  EXPECT_EQ(SizeOf(u"L_2031-03-14_02.log"), kLineOverhead + 1);
}

TEST_F(LogFile, ResumesAtTheHighestIndexWithoutRotating) {
  for (const int index : {1, 2, 4, 5, 6, 8}) Put(Format(u"L_2031-03-14_%02d.log", index));
  log_.Open(u"L");
  Write(u"a");
  EXPECT_EQ(SizeOf(u"L_2031-03-14_08.log"), kLineOverhead + 1);
  EXPECT_THAT(Files(), SizeIs(6));
}

TEST_F(LogFile, ANewDayRotatesOnlyThisLogsFiles) {
  for (const auto* name :
       {u"L_2030-12-31_07.LOG", u"L_2031-03-13_01.log", u"L_2031-03-13_02.log", u"L_2031-03-14_03.log",
        u"l_2031-03-01_01.log",  // the log's own
        u"L_abcd-ef-gh_ij.log", u"L_2001-01-01_01.txt", u"L_2001_01-01_01.log", u"L_X_2001-01-01_01.log"}) {
    Put(name);
  }
  log_.Open(u"L");
  platform::Delay(kUntilMidnight - 1);
  Write(u"late");
  EXPECT_THAT(Files(), SizeIs(9));
  platform::Delay(1);
  Write(u"early");
  EXPECT_THAT(Files(), ElementsAre("L_2001-01-01_01.txt", "L_2001_01-01_01.log", "L_2031-03-13_01.log",
                                   "L_2031-03-13_02.log", "L_2031-03-14_03.log", "L_2031-03-15_01.log",
                                   "L_X_2001-01-01_01.log", "L_abcd-ef-gh_ij.log", "l_2031-03-01_01.log"));
  EXPECT_EQ(SizeOf(u"L_2031-03-15_01.log"), kLineOverhead + 5);
}

TEST_F(LogFile, ADayEndsWithItsLastIndex) {
  Put(u"L_2031-03-14_99.log", kLimit);
  EXPECT_TRUE(log_.Open(u"L"));
  EXPECT_EQ(Write(u"lost"), LogResult::NoFile);
  platform::Delay(kUntilMidnight);
  EXPECT_EQ(Write(u"kept"), LogResult::Ok);
}

TEST_F(LogFile, StopsAddingFilesWhenOldOnesCannotBeDeleted) {
  for (int index = 1; index <= 98; ++index) Put(Format(u"L_2031-03-01_%02d.log", index));
  disk_.refuseRemovals = true;
  log_.Open(u"L");
  EXPECT_EQ(Write(u"in the 99th file"), LogResult::Ok);
  platform::Delay(kUntilMidnight);
  EXPECT_EQ(Write(u"lost"), LogResult::NoFile);
  EXPECT_THAT(Files(), SizeIs(99));
}

TEST_F(LogFile, AFailureLosesThatLineOnly) {
  disk_.refuseCreates = true;
  EXPECT_TRUE(log_.Open(u"L"));
  const std::pair<bool&, LogResult> faults[] = {
      {disk_.refuseCreates, LogResult::NoFile},
      {disk_.refuseWrites, LogResult::AppendFailed},
      {sim::State<sim::Machine>().clockUnreadable, LogResult::SystemFailed},
  };
  for (const auto& [fault, result] : faults) {
    fault = true;
    EXPECT_EQ(Write(u"lost"), result);
    fault = false;
    platform::Delay(CLogFile::kRetryAfterMs);  // a failed choice of file is not tried again at once
    EXPECT_EQ(Write(u"kept"), LogResult::Ok);
  }
  EXPECT_THAT(fakes::LoggedMessages(), ElementsAre("kept", "kept", "kept"));

  platform::Delay(kUntilMidnight);
  disk_.refuseListings = true;
  EXPECT_EQ(Write(u"lost"), LogResult::NoFile);
  disk_.refuseListings = false;
  disk_.commonAppData.reset();
  EXPECT_EQ(Write(u"lost"), LogResult::NoFile);
}

TEST_F(LogFile, RefusesWhatCanNeverBeWritten) {
  EXPECT_FALSE(log_.Open(u""));
  EXPECT_FALSE(log_.Open(std::u16string(260, u'n')));
  EXPECT_EQ(Write(u"x"), LogResult::NotOpened);
  EXPECT_EQ(log_.DeleteAllLogs(), LogResult::NotOpened);
  EXPECT_FALSE(log_.Close());

  EXPECT_TRUE(log_.Open(std::u16string(259, u'n')));
  EXPECT_EQ(Write(u"the path is too long"), LogResult::NoFile);

  log_.Open(u"L");
  EXPECT_EQ(log_.Write({}, nullptr, {}), LogResult::BadArgument);
  EXPECT_EQ(Write(std::u16string(kLimit - kLineOverhead + 1, u'x')), LogResult::LineTooLong);
  EXPECT_THAT(fakes::LoggedLines(), IsEmpty());
}

// The test's thread serves a client, as the spooler's threads do when they call the monitor.
TEST_F(LogFile, MakesItsFoldersAndFilesAsTheSpoolerWithRightsOfTheirOwn) {
  ASSERT_FALSE(fakes::Spooler().ActsAsSpooler());
  log_.Open(u"L");
  for (const std::u16string& path :
       {std::u16string(kVoranFolder), fakes::LogFolder(), PathOf(u"L_2031-03-14_01.log")}) {
    EXPECT_EQ(platform::Inspect(path).value_or(platform::Entry{}).owner, platform::Owner::System) << ToUtf8(path);
  }
  EXPECT_TRUE(sim::IsGuarded(kVoranFolder));
  EXPECT_TRUE(sim::IsGuarded(fakes::LogFolder()));
  EXPECT_FALSE(fakes::Spooler().ActsAsSpooler());
}

// Another account could make either folder first, as a folder of its own or as a link to one, and so choose where the
// spooler writes and what it deletes.
TEST_F(LogFile, UsesNoFolderThatAnotherAccountMade) {
  const std::u16string targets[] = {kElsewhere, kElsewhere + std::u16string(u"\\quennet")};
  const std::function<void()> ambushes[] = {
      [] { sim::MakeFolders(kVoranFolder); },
      [] { sim::MakeFolders(fakes::LogFolder()); },
      [] { sim::MakeLink(kVoranFolder, kElsewhere); },
      [] {
        sim::MakeFolders(kVoranFolder);
        sim::MakeLink(fakes::LogFolder(), kElsewhere);
      },
      [] {
        const platform::SpoolerIdentity asSpooler;  // a link, even in a folder of the spooler's own
        sim::MakeFolders(kVoranFolder);
        sim::MakeLink(fakes::LogFolder(), kElsewhere);
      },
  };
  for (const auto& ambush : ambushes) {
    sim::Restart(sim::Seed());
    for (const auto& target : targets) {
      const platform::SpoolerIdentity asSpooler;
      sim::MakeFolders(target);
      for (int day = 1; day <= 5; ++day) platform::AppendFile().Open(Format(u"%s\\L_2031-03-%02d_01.log", target, day));
    }
    ambush();
    const auto kindAt = [](std::u16string_view path) {
      const auto entry = platform::Inspect(path);
      return entry ? std::optional(entry->kind) : std::nullopt;
    };
    const auto ambushed = std::pair(kindAt(kVoranFolder), kindAt(fakes::LogFolder()));
    CLogFile log;
    log.Open(u"L");
    EXPECT_EQ(log.Write({}, u"lost", {}), LogResult::NoFile);
    EXPECT_EQ(log.DeleteAllLogs(), LogResult::BadArgument);
    EXPECT_EQ(std::pair(kindAt(kVoranFolder), kindAt(fakes::LogFolder())), ambushed);  // not even an empty folder
    for (const auto& target : targets) {
      EXPECT_THAT(platform::ListFolder(target, u""), Optional(SizeIs(5)));
      EXPECT_THAT(platform::ReadWholeFile(target + u"\\L_2031-03-05_01.log"), Optional(IsEmpty()));
    }
  }
}

TEST_F(LogFile, WritesAndDeletesNoLinkAndNothingBehindOne) {
  const std::u16string target = kElsewhere + std::u16string(u"\\keep.txt");
  {
    const platform::SpoolerIdentity asSpooler;
    sim::MakeFolders(kElsewhere);
    platform::AppendFile().Open(target);
  }
  Put(u"L_2031-03-14_01.log");
  sim::MakeLink(PathOf(u"L_2031-03-14_02.log"), target);
  sim::MakeLink(PathOf(u"L_2031-03-01_01.log"), target);  // the oldest name, which the rotation would delete first
  for (int day = 10; day <= 13; ++day) Put(Format(u"L_2031-03-%02d_01.log", day));
  log_.Open(u"L");
  EXPECT_EQ(Write(u"a"), LogResult::Ok);
  platform::Delay(kUntilMidnight);
  EXPECT_EQ(Write(u"b"), LogResult::Ok);

  EXPECT_THAT(platform::ReadWholeFile(target), Optional(IsEmpty()));
  EXPECT_EQ(SizeOf(u"L_2031-03-14_01.log"), kLineOverhead + 1);
  EXPECT_THAT(Files(), ElementsAre("L_2031-03-11_01.log", "L_2031-03-12_01.log", "L_2031-03-13_01.log",
                                   "L_2031-03-14_01.log", "L_2031-03-15_01.log"));
  EXPECT_EQ(platform::Inspect(PathOf(u"L_2031-03-01_01.log")).value_or(platform::Entry{}).kind,
            platform::EntryKind::Link);
}

// Entries that only bear a log file's name, the highest of the day and the newest of all among them.
TEST_F(LogFile, CountsOnlyPlainFiles) {
  for (int day = 1; day <= 4; ++day) Put(Format(u"L_2031-03-%02d_01.log", day));
  {
    const platform::SpoolerIdentity asSpooler;
    sim::MakeFolders(PathOf(u"L_2031-03-14_99.log"));
  }
  sim::MakeLink(PathOf(u"L_2031-03-14_98.log"), kElsewhere);
  log_.Open(u"L");
  EXPECT_EQ(Write(u"kept"), LogResult::Ok);
  EXPECT_THAT(Files(), ElementsAre("L_2031-03-01_01.log", "L_2031-03-02_01.log", "L_2031-03-03_01.log",
                                   "L_2031-03-04_01.log", "L_2031-03-14_01.log"));
  EXPECT_TRUE(platform::PathExists(PathOf(u"L_2031-03-14_99.log")));
}

// Four newer files of the log, as another process with its clock ahead would leave them: the file just written sorts
// first at the change of day, and is still open while the rotation runs.
TEST_F(LogFile, ARotationAtTheChangeOfDayKeepsTheFileInUse) {
  for (int day = 1; day <= 4; ++day) Put(Format(u"L_2031-04-%02d_01.log", day));
  log_.Open(u"L");
  EXPECT_EQ(Write(u"a"), LogResult::Ok);
  platform::Delay(kUntilMidnight);
  EXPECT_EQ(Write(u"b"), LogResult::Ok);
  EXPECT_THAT(Files(), Contains("L_2031-03-14_01.log"));
  EXPECT_THAT(fakes::LoggedMessages(), Contains("a"));
}

TEST_F(LogFile, DeletesItsOwnFilesAndThenTheFolder) {
  Put(u"L_2031-03-01_01.log");
  Put(u"M_2031-03-01_01.log");
  log_.Open(u"L");
  EXPECT_EQ(log_.DeleteAllLogs(), LogResult::Ok);
  EXPECT_THAT(Files(), ElementsAre("M_2031-03-01_01.log"));

  log_.Open(u"M");
  EXPECT_EQ(log_.DeleteAllLogs(), LogResult::Ok);
  EXPECT_FALSE(platform::PathExists(fakes::LogFolder()));
  EXPECT_EQ(Write(u"starts afresh"), LogResult::Ok);
}

// What another account of the till can do to the shared folder. Each attack is measured in look-ups of the disk: one
// line may cost at most the work of one choice of file, however many entries were planted: a listing of at most 256
// entries, a check and a delete of each, the opens of a day's names and a few for the folders.
constexpr size_t kMostLookUpsOfALine = 3 * 256 + 2 * 99 + 10;

// 99 files that look like the oldest of the log and cannot be deleted, as another process holds them: another
// account's, or the log's own, which the rotation leaves where they are.
class HeldOldFiles : public LogFile, public testing::WithParamInterface<bool> {};

TEST_P(HeldOldFiles, NeitherStopTheLogNorCostEachLine) {
  const bool ours = GetParam();
  for (int index = 1; index <= 99; ++index) {
    const std::u16string name = Format(u"L_1990-01-01_%02d.log", index);
    if (ours) Put(name);
    (ours ? sim::HoldsOf(PathOf(name)) : Plant(name)).unshared = true;
  }
  log_.Open(u"L");
  for (int day = 0; day < 3; ++day) {
    for (const auto* message : {u"first", u"second"}) {
      disk_.lookUps = 0;
      EXPECT_EQ(Write(message), LogResult::Ok);
      EXPECT_LE(disk_.lookUps, kMostLookUpsOfALine);
    }
    platform::Delay(kOneDay);
  }
  EXPECT_THAT(Files(), IsSupersetOf({"L_2031-03-14_01.log", "L_2031-03-15_01.log", "L_2031-03-16_01.log"}));
  EXPECT_EQ(fakes::CountLogged("second"), 3U);
}

INSTANTIATE_TEST_SUITE_P(AnotherAccounts, HeldOldFiles, testing::Values(false));
INSTANTIATE_TEST_SUITE_P(Ours, HeldOldFiles, testing::Values(true));

// A choice that fails costs one choice's work, and then nothing, until it is tried again a few seconds later.
TEST_F(LogFile, AFailedChoiceIsNotRetriedOnEveryLine) {
  disk_.refuseCreates = true;
  log_.Open(u"L");
  disk_.lookUps = 0;
  for (int line = 0; line < 3; ++line) EXPECT_EQ(Write(u"lost"), LogResult::NoFile);
  platform::Delay(CLogFile::kRetryAfterMs - 1);
  EXPECT_EQ(Write(u"lost"), LogResult::NoFile);
  EXPECT_EQ(disk_.lookUps, 0U);
  disk_.refuseCreates = false;
  platform::Delay(1);
  EXPECT_EQ(Write(u"kept"), LogResult::Ok);
  EXPECT_THAT(fakes::LoggedMessages(), ElementsAre("kept"));
}

// Another account makes the file that the log would take next, with rights of its own choosing, to read and rewrite
// every later line: today's next index behind a full file, and the first of the next day.
TEST_F(LogFile, StepsPastAFileThatAnotherAccountMadeInAdvance) {
  Put(u"L_2031-03-14_01.log", kLimit);
  Plant(u"L_2031-03-14_02.log");
  Plant(u"L_2031-03-15_01.log");
  log_.Open(u"L");
  EXPECT_EQ(Write(u"today"), LogResult::Ok);
  platform::Delay(kUntilMidnight);
  EXPECT_EQ(Write(u"tomorrow"), LogResult::Ok);
  EXPECT_EQ(SizeOf(u"L_2031-03-14_03.log"), kLineOverhead + 5);
  EXPECT_EQ(SizeOf(u"L_2031-03-15_02.log"), kLineOverhead + 8);
  EXPECT_EQ(SizeOf(u"L_2031-03-14_02.log") + SizeOf(u"L_2031-03-15_01.log"), 0U);
}

// An earlier version made today's file with rights that let every account read it, and so lock it from its end on,
// which makes every append fail. The log lets the file go and makes one of its own; a fault that follows it there is
// the disk's, and takes it no further.
TEST_F(LogFile, LeavesAFileWhoseAppendsFailForANewOneOfItsOwn) {
  Put(u"L_2031-03-14_01.log");
  log_.Open(u"L");
  EXPECT_EQ(Write(u"first"), LogResult::Ok);
  sim::HoldsOf(PathOf(u"L_2031-03-14_01.log")).lockedPastEnd = true;
  EXPECT_EQ(Write(u"lost"), LogResult::AppendFailed);
  EXPECT_EQ(Write(u"second"), LogResult::Ok);
  EXPECT_EQ(Write(u"third"), LogResult::Ok);
  EXPECT_EQ(SizeOf(u"L_2031-03-14_01.log"), kLineOverhead + 5);
  EXPECT_EQ(SizeOf(u"L_2031-03-14_02.log"), 2 * kLineOverhead + 11);

  disk_.refuseWrites = true;
  for (int line = 0; line < 3; ++line) EXPECT_EQ(Write(u"lost"), LogResult::AppendFailed);
  disk_.refuseWrites = false;
  EXPECT_EQ(Write(u"fourth"), LogResult::Ok);
  EXPECT_THAT(Files(), ElementsAre("L_2031-03-14_01.log", "L_2031-03-14_02.log"));
  EXPECT_EQ(SizeOf(u"L_2031-03-14_02.log"), 3 * kLineOverhead + 17);
}

// Today's last index, which the log cannot use: were it taken as the start, every index above it would be full.
TEST_F(LogFile, StepsPastALastIndexThatCannotBeUsed) {
  const std::function<void()> squats[] = {
      [] { Plant(u"L_2031-03-14_99.log"); },
      [] { Plant(u"L_2031-03-14_99.log").unshared = true; },
      [] {
        Put(u"L_2031-03-14_99.log");
        sim::HoldsOf(PathOf(u"L_2031-03-14_99.log")).unshared = true;
      },
      [] {
        Put(u"L_2031-03-14_99.log");
        sim::HoldsOf(PathOf(u"L_2031-03-14_99.log")).readOnly = true;
      },
      [] {
        Put(u"L_2031-03-14_99.log");
        sim::MakeFolders(kElsewhere);
        sim::AddName(PathOf(u"L_2031-03-14_99.log"), kElsewhere + std::u16string(u"\\mine.log"));
      },
  };
  for (const auto& squat : squats) {
    sim::Restart(sim::Seed());
    Put(u"L_2031-03-14_04.log");
    squat();
    CLogFile log;
    log.Open(u"L");
    EXPECT_EQ(log.Write({}, u"kept", {}), LogResult::Ok);
    EXPECT_EQ(SizeOf(u"L_2031-03-14_04.log"), kLineOverhead + 4);
  }
}

// Any character fits the shape of a date, so that names of another account sort after every file of the log.
TEST_F(LogFile, NamesThatSortLastDoNotPushTheLogsFilesOut) {
  for (int day = 10; day <= 13; ++day) Put(Format(u"L_2031-03-%02d_01.log", day));
  for (int index = 1; index <= 4; ++index) {
    Plant(Format(u"L_zzzz-zz-zz_%02d.log", index));
    Plant(Format(u"L_9999-12-31_%02d.log", index));
  }
  Put(u"L_2031-02-30_01.log");  // no day of the calendar, though of the spooler
  log_.Open(u"L");
  EXPECT_EQ(Write(u"kept"), LogResult::Ok);
  for (int day = 10; day <= 14; ++day) EXPECT_THAT(Files(), Contains(ToUtf8(Format(u"L_2031-03-%02d_01.log", day))));
  EXPECT_THAT(Files(), SizeIs(14));
}

// Four newer files of the log, as another process with its clock ahead would leave them: the full file sorts first
// when the next one is made, and is still open while the rotation runs.
TEST_F(LogFile, AFullFileIsNotDeletedByTheRotationThatFollowsIt) {
  Put(u"L_2031-03-14_01.log", kLimit - (kLineOverhead + 1) - 1);
  for (int day = 1; day <= 4; ++day) Put(Format(u"L_2031-04-%02d_01.log", day));
  log_.Open(u"L");
  EXPECT_EQ(Write(u"a"), LogResult::Ok);
  EXPECT_EQ(Write(u"b"), LogResult::Ok);
  EXPECT_EQ(SizeOf(u"L_2031-03-14_01.log"), kLimit - 1);
  EXPECT_EQ(SizeOf(u"L_2031-03-14_02.log"), kLineOverhead + 1);
}

// An oplock of another account whose break it never acknowledges, on each entry that a choice of file opens: a name
// above the log's, the oldest file that the rotation deletes, and today's file that it would append to.
TEST_F(LogFile, AnOplockedEntryDoesNotHoldUpALine) {
  const std::function<void()> oplocks[] = {
      [] { Plant(u"L_2031-03-14_99.log").oplocked = true; },
      [] {
        for (int day = 1; day <= 5; ++day) Put(Format(u"L_2031-03-%02d_01.log", day));
        sim::HoldsOf(PathOf(u"L_2031-03-01_01.log")).oplocked = true;
      },
      [] {
        Put(u"L_2031-03-14_01.log");
        sim::HoldsOf(PathOf(u"L_2031-03-14_01.log")).oplocked = true;
      },
  };
  for (const auto& oplock : oplocks) {
    sim::Restart(sim::Seed());
    oplock();
    CLogFile log;
    log.Open(u"L");
    const uint64_t start = sim::Now();
    EXPECT_EQ(log.Write({}, u"kept", {}), LogResult::Ok);
    EXPECT_EQ(sim::Now(), start);
  }
}

// A folder that an earlier install made with the rights that it inherits, which let every user read the log.
TEST_F(LogFile, GuardsAFolderThatWasMadeEarlierWithInheritedRights) {
  {
    const platform::SpoolerIdentity asSpooler;
    sim::MakeFolders(fakes::LogFolder());
  }
  ASSERT_FALSE(sim::IsGuarded(fakes::LogFolder()));
  log_.Open(u"L");
  EXPECT_TRUE(sim::IsGuarded(kVoranFolder));
  EXPECT_TRUE(sim::IsGuarded(fakes::LogFolder()));
  EXPECT_TRUE(sim::IsGuarded(PathOf(u"L_2031-03-14_01.log")));
}

// Another account opens the folder to list it, shares it with nobody, and then fills the file in use by appending to
// it, so that the next line must choose a file.
TEST_F(LogFile, AFolderThatAnotherAccountHoldsKeepsNoLineOut) {
  log_.Open(u"L");
  EXPECT_EQ(Write(u"first"), LogResult::Ok);
  sim::HoldsOf(fakes::LogFolder()).unshared = true;
  sim::MakeFile(PathOf(u"L_2031-03-14_01.log"), kLimit - SizeOf(u"L_2031-03-14_01.log"));
  EXPECT_EQ(Write(u"in the full file"), LogResult::Ok);  // whose size was read before the appends
  EXPECT_EQ(Write(u"in the next"), LogResult::Ok);
  EXPECT_EQ(SizeOf(u"L_2031-03-14_02.log"), kLineOverhead + 11);
}

// Names that another account planted by the thousand: those that begin otherwise cost nothing, and those that begin as
// the log's and sort before its files fill the listing, so that the rotation does not see the older files and leaves
// them. Each line still costs at most one choice's work, and the log goes on.
TEST_F(LogFile, AFloodOfNamesCostsALineNoMoreThanAChoice) {
  for (int day = 1; day <= 5; ++day) Put(Format(u"L_2031-03-%02d_01.log", day));
  for (int name = 0; name < 1'000; ++name) Plant(Format(u"K%03d", name));
  for (int name = 0; name < 1'000; ++name) Plant(Format(u"L_0_%03d", name));
  log_.Open(u"L");
  for (int day = 0; day < 2; ++day) {
    disk_.lookUps = 0;
    EXPECT_EQ(Write(u"kept"), LogResult::Ok);
    EXPECT_LE(disk_.lookUps, kMostLookUpsOfALine);
    platform::Delay(kOneDay);
  }
  EXPECT_EQ(fakes::CountLogged("kept"), 2U);
  EXPECT_THAT(Files(), IsSupersetOf({"L_2031-03-01_01.log", "L_2031-03-14_01.log", "L_2031-03-15_01.log"}));
}

// The empty folder is turned into a link to a folder of another account just after it was looked at.
TEST_F(LogFile, AFolderSwappedForALinkAfterItsCheckLeadsNowhere) {
  sim::MakeFile(kElsewhere + std::u16string(u"\\L_2031-03-14_01.log"));
  {
    const platform::SpoolerIdentity asSpooler;
    sim::MakeFolders(fakes::LogFolder());
  }
  disk_.afterLook = [this](std::u16string_view path) {
    if (!EqualsIgnoreCase(path, fakes::LogFolder())) return;
    sim::MakeLink(fakes::LogFolder(), kElsewhere);
    disk_.afterLook = nullptr;
  };
  log_.Open(u"L");
  Write(u"lost");
  EXPECT_THAT(platform::ListFolder(kElsewhere, u""), Optional(ElementsAre(u"L_2031-03-14_01.log")));
  EXPECT_THAT(platform::ReadWholeFile(kElsewhere + std::u16string(u"\\L_2031-03-14_01.log")), Optional(IsEmpty()));
}

}  // namespace
}  // namespace ulvermon
