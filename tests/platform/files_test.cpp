#include "platform/files.h"

#include <gmock/gmock.h>

#include <optional>

#include "base/bytes.h"
#include "platform/known_folders.h"
#include "platform/spooler.h"

namespace ulvermon::platform {
namespace {

using testing::IsEmpty;
using testing::Optional;
using testing::UnorderedElementsAre;

// Works in a folder whose name no ANSI code page can spell.
class Files : public testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(OpenBelow(u"")); }

  void TearDown() override {
    for (const auto& name : ListFolder(folder_, u"").value_or(std::vector<std::u16string>{})) RemoveFile(In(name));
    EXPECT_TRUE(RemoveFolder(folder_) && RemoveFolder(parent_));
  }

  std::u16string In(std::u16string_view name) const { return folder_ + u"\\" + std::u16string(name); }
  bool Touch(std::u16string_view name) const { return AppendFile().Open(In(name)); }

  // The folder `name` in the test's folder, or that folder itself for an empty name, made as the spooler through the
  // handles of the folders above it when missing.
  static std::optional<Folder> OpenBelow(std::u16string_view name) {
    const SpoolerIdentity asSpooler;
    auto folder = Folder::OpenSystem(CommonAppDataFolder().value());
    for (const std::u16string_view below : {std::u16string_view(u"files_test"), kFolderName, name}) {
      if (folder && !below.empty()) folder = folder->OpenGuarded(below);
    }
    return folder;
  }

  static constexpr std::u16string_view kFolderName = u"\u53CE\u0416\u05D0";

  const std::u16string parent_ = CommonAppDataFolder().value() + u"\\files_test";
  const std::u16string folder_ = parent_ + u"\\" + std::u16string(kFolderName);
};

TEST(KnownFolders, AreFullPathsWithoutAClosingBackslash) {
  EXPECT_EQ(CommonAppDataFolder(), u"C:\\ProgramData");
  EXPECT_EQ(ProgramFilesFolder(), u"C:\\Program Files");
}

TEST_F(Files, TwoWritersAppendAndKeepWhatWasThere) {
  AppendFile first;
  AppendFile second;
  ASSERT_TRUE(first.Open(In(u"a.log")));
  EXPECT_THAT(ReadWholeFile(In(u"a.log")), Optional(IsEmpty()));
  EXPECT_TRUE(first.Append(AsBytes("one")));
  ASSERT_TRUE(second.Open(In(u"A.LOG")));
  EXPECT_TRUE(second.Append(AsBytes("two")));
  EXPECT_TRUE(first.Append(AsBytes("three")));
  EXPECT_EQ(second.Size(), 11U);
  EXPECT_EQ(ReadWholeFile(In(u"a.log")), ToBytes(AsBytes("onetwothree")));
}

TEST_F(Files, WhatIsNotAFileCannotBeOpenedOrRead) {
  AppendFile file;
  ASSERT_TRUE(file.Open(In(u"a")));
  for (const std::u16string& path : {folder_, In(u"missing\\a"), std::u16string(u"\\\\.\\NUL")}) {
    EXPECT_FALSE(file.Open(path));
    EXPECT_FALSE(file.IsOpen() || file.Append(AsBytes("x")) || file.Size());
  }
  EXPECT_FALSE(ReadWholeFile(folder_));
  EXPECT_FALSE(ReadWholeFile(In(u"missing")));
  EXPECT_FALSE(OpenBelow(u"a"));
}

TEST_F(Files, OnlyClosedFilesAndEmptyFoldersCanBeRemoved) {
  AppendFile file;
  ASSERT_TRUE(file.Open(In(u"a")));
  EXPECT_FALSE(RemoveFile(In(u"a")));
  EXPECT_TRUE(file.Close());
  EXPECT_FALSE(RemoveFolder(folder_));
  EXPECT_TRUE(PathExists(In(u"a")));
  EXPECT_TRUE(RemoveFile(In(u"a")));
  EXPECT_FALSE(PathExists(In(u"a")));
  EXPECT_FALSE(RemoveFile(In(u"a")));
}

TEST_F(Files, TellsWhatStandsAtAPathAndWhoseItIs) {
  ASSERT_TRUE(Touch(u"a"));
  EXPECT_EQ(Inspect(In(u"a")).value_or(Entry{}).kind, EntryKind::File);
  EXPECT_EQ(Inspect(folder_).value_or(Entry{}).kind, EntryKind::Folder);
  EXPECT_FALSE(Inspect(In(u"missing")));
  ASSERT_TRUE(OpenBelow(u"guarded"));
  EXPECT_TRUE(OpenBelow(u"guarded"));
  const auto guarded = Inspect(In(u"guarded"));
  EXPECT_EQ(guarded.value_or(Entry{}).kind, EntryKind::Folder);
  EXPECT_NE(guarded.value_or(Entry{}).owner, Owner::Other);
  EXPECT_FALSE(RemoveFile(In(u"guarded")));
  EXPECT_TRUE(RemoveFolder(In(u"guarded")));
}

TEST_F(Files, ListsOnlyPlainFiles) {
  ASSERT_TRUE(Touch(u"log_1") && OpenBelow(u"log_2"));
  EXPECT_THAT(ListFolder(folder_, u"log_"), Optional(UnorderedElementsAre(u"log_1")));
  EXPECT_TRUE(RemoveFolder(In(u"log_2")));
}

TEST_F(Files, ListsByPrefixInAnyCase) {
  EXPECT_THAT(ListFolder(folder_, u""), Optional(IsEmpty()));
  ASSERT_TRUE(Touch(u"log_1.txt") && Touch(u"LOG_2") && Touch(u"other"));
  EXPECT_THAT(ListFolder(folder_, u"log_"), Optional(UnorderedElementsAre(u"log_1.txt", u"LOG_2")));
  EXPECT_THAT(ListFolder(folder_, u"none"), Optional(IsEmpty()));
  EXPECT_FALSE(ListFolder(In(u"missing"), u""));
}

}  // namespace
}  // namespace ulvermon::platform
