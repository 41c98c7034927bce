/*
 * Installs model texts in the simulated machine, loads them into a CModelDatabase and checks which
 * device is selected, what look-ups answer and which command bytes the values become. The tables
 * of cases go through With(), which installs the sample afresh with one key changed, reloads
 * model_ and hands it back, so changes do not add up from call to call. A result belongs to the
 * latest load, and a check of the unloaded database must come first.
 */
#include "modeldb/model_database.h"

#include <gmock/gmock.h>

#include <fstream>
#include <iterator>

#include "base/bytes.h"
#include "fakes/sample_model.h"
#include "platform/files.h"
#include "platform/thread.h"
#include "sim/sim.h"

namespace ulvermon {
namespace {

using std::nullopt;
using testing::ElementsAre;
using Command = CModelDatabase::Command;
namespace sample = fakes::sample_model;

class ModelDatabase : public testing::Test {
 protected:
  // Loads the sample model with one key changed.
  const CModelDatabase& With(std::string_view section, std::string_view key, std::optional<std::string_view> value) {
    fakes::InstallSampleModel({{section, key, value}});
    EXPECT_TRUE(model_.Load(1));
    return model_;
  }

  CModelDatabase model_;
};

TEST_F(ModelDatabase, ReadsTheFileThatTheBuildPacked) {
  std::ifstream packed(PACKED_MODEL, std::ios::binary);
  const Bytes bytes(std::istreambuf_iterator<char>(packed), {});
  ASSERT_FALSE(bytes.empty());
  // The first character is stored inverted: '<' is 0x3C, so the file starts with 0xC3.
  EXPECT_EQ(bytes[0], 0xFF ^ '<');
  // The directory and the file name each contain an extra dot, so only a path that swaps the last
  // extension finds the file.
  sim::State<sim::Machine>().modulePath = u"D:\\drivers.x64\\UQX5A.v2.dll";
  platform::AppendFile file;
  ASSERT_TRUE(file.Open(u"D:\\drivers.x64\\UQX5A.v2.dat"));  // beside the module
  ASSERT_TRUE(file.Append(bytes));

  ASSERT_TRUE(model_.Load(7));
  EXPECT_EQ(model_.GetModelNumber(), 7);
  EXPECT_EQ(model_.GetModelID(), sample::kModelId);
  EXPECT_EQ(model_.GetModelName(), sample::kName);
  EXPECT_EQ(model_.GetId(), sample::kName);
  EXPECT_EQ(model_.GetFactoryOpenGuard(), sample::kFactoryOpenGuard);
  EXPECT_EQ(model_.GetFactoryCloseGuard(), sample::kFactoryCloseGuard);
  EXPECT_EQ(model_.GetSettingModeEntryGuard(), sample::kSettingModeEntryGuard);
  EXPECT_EQ(model_.GetSettingModeExitGuard(), sample::kSettingModeExitGuard);
  EXPECT_EQ(model_.GetClearGuard(), sample::kClearGuard);
}

TEST_F(ModelDatabase, FileNameFallsBackToTheDefault) {
  EXPECT_EQ(CModelDatabaseFile().Path(), u"C:\\Windows\\System32\\ZOVPrtMgr.dat");
  sim::State<sim::Machine>().modulePath.clear();
  EXPECT_EQ(CModelDatabaseFile().Path(), u"ZOVPrtMgr.dat");
  EXPECT_FALSE(model_.Load(1));
}

TEST_F(ModelDatabase, SelectsTheFirstCompleteDeviceOfTheFirstTopLevelElement) {
  // The first device lacks a name and the lower-case one does not match, so the third is chosen:
  // an empty ModelID counts as present, though it is reported as nullopt. The first of two equal
  // keys wins, and the second S section is not searched.
  fakes::InstallModelText(
      "<M><Device ModelID=1/><device ModelID=2 ModelName=b/><Device ModelID=\"\" ModelName=\"caf\xE9\">"
      "<S k=first k=second empty=\"\"/><S later=1/></Device><Device ModelID=4 ModelName=d/></M>");
  ASSERT_TRUE(model_.Load(1));
  EXPECT_EQ(model_.GetModelName(), u"caf\u00E9");
  EXPECT_EQ(model_.GetModelID(), nullopt);
  EXPECT_EQ(model_.GetId(), nullopt);
  EXPECT_EQ(model_.GetValue(u"S", u"k"), u"first");
  EXPECT_EQ(model_.GetValue(u"S", u"empty"), u"");
  EXPECT_EQ(model_.GetValue(u"S", u"later"), nullopt);
  EXPECT_EQ(model_.GetValue(u"S", u"K"), nullopt);

  // Only the first top-level element is searched, so the device under M is not found. Unlike a
  // missing file, a file without a device drops the earlier selection.
  fakes::InstallModelText("<Other/><M><Device ModelID=1 ModelName=a/></M>");
  EXPECT_FALSE(model_.Load(1));
  EXPECT_FALSE(model_.HasDevice());
  EXPECT_EQ(model_.GetValue(u"S", u"k"), nullopt);
}

TEST_F(ModelDatabase, AMissingFileKeepsTheSelectionButRecordsNumberAndId) {
  EXPECT_FALSE(model_.Load(1, u"early"));
  EXPECT_EQ(model_.GetId(), nullopt);
  fakes::InstallSampleModel();
  ASSERT_TRUE(model_.Load(1));
  fakes::RemoveModel();
  EXPECT_FALSE(model_.Load(9, std::u16string(300, u'n')));
  EXPECT_EQ(model_.GetModelName(), sample::kName);
  EXPECT_EQ(model_.GetModelNumber(), 9);
  // The id comes from the failed load, cut from 300 characters to 259, while the name is still
  // that of the load before.
  EXPECT_EQ(model_.GetId(), std::u16string(259, u'n'));
}

TEST_F(ModelDatabase, EachSwitchDecidesItsOwnCommand) {
  using M = CModelDatabase;
  const struct {
    std::string_view section, key;
    std::optional<Command> (M::*build)() const;
    Command command;
  } kCases[] = {
      {"GetInfo", "TypeInfo", &M::GetTypeInfoCommand, {0x1D, 0x49, 0x21}},
      {"GetInfo", "Type112", &M::GetType112Command, {0x1D, 0x49, 0x70}},
      {"GetInfo", "MultiFont", &M::GetMultiFontCommand, {0x1D, 0x49, 0x45}},
      {"GetInfo", "DeflateSupport", &M::GetDeflateSupportCommand, {0x1D, 0x49, 0x60, 0x1D, 0x49, 0x01}},
      {"GetInfo", "Resolution", &M::GetResolutionCommand, {0x1D, 0x49, 0x6E}},
      {"EnableASB", "BaseASB", &M::GetBaseASBCommand, {0x1D, 0x61, 0xFF}},
      {"EnableASB", "InkASB", &M::GetInkASBCommand, {0x1D, 0x6A, 0xFF}},
      {"EnableASB", "ExtASB", &M::GetExtASBCommand, {0x1C, 0x28, 0x65, 0x02, 0x00, 0x33, 0xFF}},
      {"EnableASB", "OfflineResponse", &M::GetOfflineResponseCommand, {0x1D, 0x28, 0x48, 0x03, 0x00, 0x31, 0x30, 0x32}},
      {"EnableASB", "PresenterASB", &M::GetPresenterASBCommand, {0x1C, 0x28, 0x7A, 0x03, 0x00, 0x04, 0x31, 0x01}},
      {"EnableASB", "BatchASB", &M::GetBatchASBCommand, {0x10, 0x14, 0x14, 0x00, 0x00, 0x01, 0x08}},
  };
  for (const auto& [section, key, build, command] : kCases) {
    // The value 2 turns a switch on here, whereas IsPaperEndFail answers false to it.
    EXPECT_EQ((With(section, key, "2").*build)(), command) << key;
    for (const auto off : std::initializer_list<std::optional<std::string_view>>{"0", "", "yes", nullopt}) {
      EXPECT_EQ((With(section, key, off).*build)(), nullopt) << key;
    }
  }
}

TEST_F(ModelDatabase, BuildsCommandsFromValues) {
  // 0 is refused although the list has it, and 5 does not match 261, as it would if entries were
  // cut to a byte: 261 - 256 = 5.
  With("GetInfo", "CustomizeValue", "3,0, 7,261");
  EXPECT_EQ(model_.GetCustomizeValueCommand(7), (Command{0x1D, 0x28, 0x45, 0x02, 0x00, 0x06, 0x07}));
  EXPECT_EQ(model_.GetCustomizeValueCommand(0), nullopt);
  EXPECT_EQ(model_.GetCustomizeValueCommand(5), nullopt);

  // 258 is sent as its low byte, 258 - 256 = 2. Here 0 is a value like another.
  EXPECT_EQ(With("RealTimeCancel", "Value", "258").GetRealTimeCancelCommand(), (Command{0x10, 0x05, 0x02}));
  EXPECT_EQ(With("RealTimeCancel", "Value", "0").GetRealTimeCancelCommand(), (Command{0x10, 0x05, 0x00}));
  EXPECT_EQ(With("RealTimeCancel", "Value", "").GetRealTimeCancelCommand(), nullopt);

  // The bytes 05 00 count what follows: 0x61 and two pairs. 0:1 is left out, 260:261 is cut to
  // 4:5, and the 9 without a partner is dropped.
  EXPECT_EQ(With("BitCustomize", "Value", "0:1,2:3,260:261,9").GetBitCustomizeCommand(),
            (Command{0x1D, 0x28, 0x42, 0x05, 0x00, 0x61, 0x02, 0x03, 0x04, 0x05}));
  // 256 cut to a byte is 0, so 256:2 is left out as 0:1 is, and without a pair there is no
  // command.
  EXPECT_EQ(With("BitCustomize", "Value", "0:1,256:2").GetBitCustomizeCommand(), nullopt);
}

TEST_F(ModelDatabase, DescribesThePowerOnNotice) {
  using testing::FieldsAre;
  using testing::Optional;
  using Type = CModelDatabase::NoticeType;
  EXPECT_THAT(With("PowerOnNotice", "Type", "Factory").GetPowerOnNoticeCommand(),
              Optional(FieldsAre(Command{0x1D, 0x49, 0x71}, Type::Factory, 0x50113U, 1U)));
  EXPECT_THAT(With("PowerOnNotice", "Type", "MSW").GetPowerOnNoticeCommand(),
              Optional(FieldsAre(Command{0x1D, 0x28, 0x45, 0x02, 0x00, 0x04, 0x01}, Type::MemorySwitch, 0x50166U, 9U)));
  EXPECT_FALSE(With("PowerOnNotice", "Type", "factory").GetPowerOnNoticeCommand());
}

TEST_F(ModelDatabase, AnswersFlags) {
  uint32_t flags = 0x6;
  EXPECT_FALSE(model_.GetSetMSWFlags(flags));
  flags = 0x1;
  // The caller's 0x1 stays and 0x4 is added: the flags are amended, not replaced.
  EXPECT_TRUE(With("SetMSW", "BusyCondition", "0").GetSetMSWFlags(flags));
  EXPECT_EQ(flags, 0x5U);
  flags = 0;
  EXPECT_TRUE(With("SetMSW", "StatusNotice", nullopt).GetSetMSWFlags(flags));
  EXPECT_EQ(flags, 0x2U);

  EXPECT_TRUE(With("PrintBehavior", "PaperEndFail", "1").IsPaperEndFail());
  EXPECT_FALSE(With("PrintBehavior", "PaperEndFail", "2").IsPaperEndFail());
}

TEST_F(ModelDatabase, CopiesStatusBits) {
  // A rule lists copies from one bit to another, each bit named by two digits, byte and bit: (byte
  // - 1) * 8 + bit, modulo 32. So 1237 copies bit 2 to bit 23, and 00:99 copies bit 24 (-8 + 32)
  // to bit 9 (73 - 64). A 0 is copied too: 10:11 turns 0x02 into 0.
  const struct {
    std::string_view rule;
    uint32_t value;
    // Copies run in order and see earlier results, so a chain spreads bit 0. The chain of eleven
    // stops at 0x7FF, bits 0 to 10, because only ten are carried out. A malformed rule gives
    // nullopt, not a partial result.
    std::optional<uint32_t> result;
  } kCases[] = {
      {"", 0x12, 0x12},
      {"10:11", 0x01, 0x03},
      {"10:11", 0x02, 0x00},
      {"1237,", 0x04, 0x800004},
      {"10:11,11:12,13", 0x01, 0x07},
      {"00:99", 0x01000000, 0x01000200},
      {"1011,1112,1213,1314,1415,1516,1617,1720,2021,2122,2223", 0x01, 0x7FF},
      {"1A", 0x01, nullopt},
      {"10:11,1", 0x01, nullopt},
      {"10::11", 0x01, nullopt},
  };
  for (const auto& [rule, value, result] : kCases) {
    EXPECT_EQ(With("BitCustomizeReverseBit", "Value", rule).GetBitCustomizeReverseBit(value), result) << rule;
  }
}

TEST_F(ModelDatabase, GuardBytesAreZerosUnlessWellFormed) {
  EXPECT_THAT(With("GuardBytes", "SettingModeEntry", " 0a  Ff ").GetSettingModeEntryGuard(), ElementsAre(0x0A, 0xFF));
  // It takes exactly two bytes of two digits each; the -1 would slip through a number parser that
  // accepts a sign.
  for (const auto bad :
       std::initializer_list<std::optional<std::string_view>>{nullopt, "", "01", "01 02 03", "01 0G", "1 2", "01 -1"}) {
    EXPECT_THAT(With("GuardBytes", "SettingModeEntry", bad).GetSettingModeEntryGuard(), ElementsAre(0, 0));
  }
}

TEST_F(ModelDatabase, EncodesBase92) {
  // Four digits hold values below 92^4, each stored as 0x20 plus the digit, the highest first.
  // 8464 = 92 * 92 has the digits 0, 1, 0, 0; the largest value has 91 four times, 0x20 + 91 =
  // 0x7B; kLimit + 1 wraps to 1.
  constexpr uint32_t kLimit = 92 * 92 * 92 * 92;
  EXPECT_THAT(CModelDatabase::EncodeBase92(8464), ElementsAre(0x20, 0x21, 0x20, 0x20));
  EXPECT_THAT(CModelDatabase::EncodeBase92(kLimit - 1), ElementsAre(0x7B, 0x7B, 0x7B, 0x7B));
  EXPECT_THAT(CModelDatabase::EncodeBase92(kLimit + 1), ElementsAre(0x20, 0x20, 0x20, 0x21));
}

TEST_F(ModelDatabase, LookUpsSucceedWhileAnotherThreadReloads) {
  With("ProcessID", "Type", "1");
  platform::Thread loader;
  ASSERT_TRUE(loader.Start("loader", [this] {
    for (int i = 0; i < 50; ++i) model_.Load(1);
  }));
  // The condition comes last, so at least one look-up is made even if the loader has already
  // finished. A look-up that met a half-done reload would miss the 1.
  do {
    ASSERT_EQ(model_.GetNumber(u"ProcessID", u"Type"), 1);
  } while (loader.Running());
}

}  // namespace
}  // namespace ulvermon
