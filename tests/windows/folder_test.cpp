// A folder held by its handle, on the real file system: what another account can put into a folder that it may write
// does not steer what is done there. Wine runs every program as one account and takes no oplock, so another account
// is played here by a second handle, a second name or an owner given to a file by hand.

#include <gmock/gmock.h>

#include <string>
#include <vector>

#include "base/bytes.h"
#include "base/scope_exit.h"
#include "base/text.h"
#include "platform/clock.h"
#include "platform/files.h"
#include "platform/known_folders.h"
#include "platform/win32/win32.h"

// clang-format off
#include <aclapi.h>
#include <sddl.h>
// clang-format on

namespace ulvermon::platform {
namespace {

using Disposition = AppendFile::Disposition;
using testing::IsEmpty;
using testing::Optional;
using testing::SizeIs;
using testing::UnorderedElementsAre;

constexpr char16_t kName[] = u"folder_test";

std::u16string CommonAppData() { return CommonAppDataFolder().value(); }

// Makes a file by its path, with the content given.
bool Put(const std::u16string& path, std::string_view content = "") {
  AppendFile file;
  return file.Open(path) && file.Append(AsBytes(content));
}

// Each entry of a descriptor's access list, as who is given what.
struct Grant {
  std::string who;  // as the string form of a descriptor spells an account
  ACCESS_MASK rights = 0;
  bool inheritOnly = false;
};

struct Rights {
  std::vector<Grant> grants;
};

std::string SidText(PSID sid) {
  wchar_t* text = nullptr;
  if (!ConvertSidToStringSidW(sid, &text)) return "?";
  const ScopeExit freeText([text] { LocalFree(text); });
  return std::string(text, text + wcslen(text));
}

std::optional<Rights> RightsOf(const std::u16string& path) {
  ACL* list = nullptr;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  if (GetNamedSecurityInfoW(Wide(path), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr, &list, nullptr,
                            &descriptor) != ERROR_SUCCESS) {
    return std::nullopt;
  }
  const ScopeExit freeDescriptor([descriptor] { LocalFree(descriptor); });
  if (list == nullptr) return std::nullopt;
  Rights rights;
  for (DWORD i = 0; i < list->AceCount; ++i) {
    ACCESS_ALLOWED_ACE* entry = nullptr;
    if (!GetAce(list, i, reinterpret_cast<void**>(&entry)) || entry->Header.AceType != ACCESS_ALLOWED_ACE_TYPE) {
      return std::nullopt;  // nothing here denies
    }
    rights.grants.push_back({SidText(&entry->SidStart), entry->Mask, (entry->Header.AceFlags & INHERIT_ONLY_ACE) != 0});
  }
  return rights;
}

// What the grants give one account on the object itself.
ACCESS_MASK RightsFor(const Rights& rights, std::string_view who) {
  ACCESS_MASK mask = 0;
  for (const Grant& grant : rights.grants) {
    if (grant.who == who && !grant.inheritOnly) mask |= grant.rights;
  }
  return mask;
}

class GuardedFolder : public testing::Test {
 protected:
  void SetUp() override {
    Clear();
    auto system = Folder::OpenSystem(CommonAppData());
    ASSERT_TRUE(system);
    system_ = std::move(*system);
    auto folder = system_.OpenGuarded(kName);
    ASSERT_TRUE(folder);
    folder_ = std::move(*folder);
  }

  void TearDown() override {
    folder_ = Folder();
    Clear();
  }

  static std::u16string In(std::u16string_view name) { return Path() + u"\\" + std::u16string(name); }
  static std::u16string Path() { return CommonAppData() + u"\\" + kName; }

  // Whatever a test left, as the path-based calls see it.
  static void Clear() {
    for (const std::u16string& folder : {Path(), Path() + u".moved"}) {
      for (const auto& name : ListFolder(folder, u"").value_or(std::vector<std::u16string>{})) {
        const std::u16string path = folder + u"\\" + name;
        SetFileAttributesW(Wide(path), FILE_ATTRIBUTE_NORMAL);
        DeleteFileW(Wide(path));
      }
      RemoveDirectoryW(Wide(folder + u"\\sub"));
      RemoveDirectoryW(Wide(folder));
    }
  }

  Folder system_;
  Folder folder_;
};

TEST_F(GuardedFolder, MakesListsAndRemovesItsOwnFiles) {
  for (const char16_t* name : {u"log_1", u"log_2", u"LOG_3", u"other"}) {
    AppendFile file;
    ASSERT_EQ(file.Open(folder_, name, Disposition::CreateNew), OpenResult::Opened) << ToUtf8(name);
    EXPECT_TRUE(file.Append(AsBytes("line\r\n")));
  }
  ASSERT_TRUE(CreateDirectoryW(Wide(In(u"log_dir")), nullptr));
  const ScopeExit removeSub([] { RemoveDirectoryW(Wide(In(u"log_dir"))); });

  EXPECT_THAT(folder_.List(u"log_", 10), Optional(UnorderedElementsAre(u"log_1", u"log_2", u"LOG_3")));
  // A second listing starts at the top again, with a prefix of its own.
  EXPECT_THAT(folder_.List(u"Log_", 2), Optional(SizeIs(2)));
  EXPECT_THAT(folder_.List(u"OTHER", 10), Optional(UnorderedElementsAre(u"other")));
  EXPECT_EQ(ReadWholeFile(In(u"log_2")), ToBytes(AsBytes("line\r\n")));

  AppendFile again;
  EXPECT_EQ(again.Open(folder_, u"log_2", Disposition::OpenExisting), OpenResult::Opened);
  EXPECT_TRUE(again.Append(AsBytes("more\r\n")));
  EXPECT_EQ(again.Size(), 12U);
  EXPECT_TRUE(again.Close());
  EXPECT_EQ(again.Open(folder_, u"missing", Disposition::OpenExisting), OpenResult::Missing);
  EXPECT_FALSE(PathExists(In(u"missing")));

  EXPECT_EQ(folder_.Check(u"log_1"), OpenResult::Opened);
  EXPECT_EQ(folder_.RemoveFile(u"log_1"), OpenResult::Opened);
  EXPECT_EQ(folder_.Check(u"log_1"), OpenResult::Missing);
  EXPECT_EQ(folder_.RemoveFile(u"log_1"), OpenResult::Missing);
  EXPECT_EQ(folder_.RemoveFile(u"log_dir"), OpenResult::Foreign);
  for (const char16_t* name : {u"..\\log_2", u"sub/log_2", u"log_2:stream", u"..", u""}) {
    EXPECT_EQ(folder_.Check(name), OpenResult::Failed) << ToUtf8(name);
  }
}

TEST_F(GuardedFolder, RemovesItselfOnlyWhenEmpty) {
  ASSERT_TRUE(Put(In(u"a")));
  auto again = system_.OpenGuarded(kName);
  ASSERT_TRUE(again);
  EXPECT_FALSE(again->RemoveSelf());
  EXPECT_FALSE(again->List(u"", 1));  // let go either way
  ASSERT_EQ(folder_.RemoveFile(u"a"), OpenResult::Opened);
  folder_ = Folder();  // no other handle may keep it
  again = system_.OpenGuarded(kName);
  ASSERT_TRUE(again);
  EXPECT_TRUE(again->RemoveSelf());
  EXPECT_FALSE(PathExists(Path()));
}

// Another account's process that holds a file with no sharing, or holds an oplock on it and never acknowledges the
// break (which Wine cannot take): the open answers at once, and the file is left as it is.
TEST_F(GuardedFolder, AHeldFileIsBusyAtOnce) {
  constexpr uint32_t kAtOnce = 2'000;  // generous: a wait for the holder would last as long as the hold
  ASSERT_TRUE(Put(In(u"held"), "theirs"));
  const UniqueHandle holder = OwnFileHandle(
      CreateFileW(Wide(In(u"held")), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr));
  ASSERT_TRUE(holder);

  const uint32_t start = Ticks();
  AppendFile file;
  EXPECT_EQ(file.Open(folder_, u"held", Disposition::OpenExisting), OpenResult::Busy);
  EXPECT_FALSE(file.IsOpen());
  EXPECT_EQ(folder_.RemoveFile(u"held"), OpenResult::Busy);
  EXPECT_EQ(file.Open(folder_, u"held", Disposition::CreateNew), OpenResult::Busy);
  EXPECT_LT(Ticks() - start, kAtOnce);
  EXPECT_EQ(folder_.Check(u"held"), OpenResult::Opened);  // reading the owner needs no share of the content
  EXPECT_TRUE(PathExists(In(u"held")));
}

TEST_F(GuardedFolder, AReadOnlyFileIsRefused) {
  ASSERT_TRUE(Put(In(u"read_only"), "kept"));
  ASSERT_TRUE(SetFileAttributesW(Wide(In(u"read_only")), FILE_ATTRIBUTE_READONLY));
  AppendFile file;
  EXPECT_EQ(file.Open(folder_, u"read_only", Disposition::OpenExisting), OpenResult::Refused);
  EXPECT_EQ(folder_.RemoveFile(u"read_only"), OpenResult::Refused);
  EXPECT_EQ(folder_.Check(u"read_only"), OpenResult::Opened);
  EXPECT_EQ(ReadWholeFile(In(u"read_only")), ToBytes(AsBytes("kept")));
}

// A second name made in the folder for a file elsewhere, and a folder where a file was looked for: neither is written,
// deleted or made anew.
TEST_F(GuardedFolder, WhatIsNotOneOfOurFilesIsForeignAndLeftAlone) {
  const std::u16string target = CommonAppData() + u"\\folder_test_target.txt";
  ASSERT_TRUE(Put(target, "elsewhere"));
  const ScopeExit removeTarget([&target] { DeleteFileW(Wide(target)); });
  ASSERT_TRUE(CreateHardLinkW(Wide(In(u"second_name")), Wide(target), nullptr));
  ASSERT_TRUE(CreateDirectoryW(Wide(In(u"sub")), nullptr));

  for (const char16_t* name : {u"second_name", u"sub"}) {
    AppendFile file;
    EXPECT_EQ(folder_.Check(name), OpenResult::Foreign) << ToUtf8(name);
    for (const Disposition disposition : {Disposition::OpenExisting, Disposition::CreateNew}) {
      EXPECT_EQ(file.Open(folder_, name, disposition), OpenResult::Foreign) << ToUtf8(name);
      EXPECT_FALSE(file.IsOpen());
    }
    EXPECT_EQ(folder_.RemoveFile(name), OpenResult::Foreign) << ToUtf8(name);
  }
  EXPECT_TRUE(PathExists(In(u"second_name")) && PathExists(In(u"sub")));
  EXPECT_EQ(ReadWholeFile(target), ToBytes(AsBytes("elsewhere")));
}

TEST_F(GuardedFolder, CreatesNothingOverAFileThatIsThereAlready) {
  ASSERT_TRUE(Put(In(u"there"), "before"));
  AppendFile file;
  EXPECT_EQ(file.Open(folder_, u"there", Disposition::CreateNew), OpenResult::Busy);
  EXPECT_FALSE(file.IsOpen() || file.Append(AsBytes("after")));
  EXPECT_EQ(ReadWholeFile(In(u"there")), ToBytes(AsBytes("before")));
}

// Wine keeps no descriptor of a file but what its Unix mode can say: the owner (always the account that it runs as),
// and what everyone may do. So this shows only that nobody else may read what we make, where a plain new file and
// folder let everyone read them; nor can Wine make a file of another owner.
constexpr char kEveryone[] = "S-1-1-0";
constexpr ACCESS_MASK kAnyRead = FILE_READ_DATA | FILE_READ_EA | GENERIC_READ | GENERIC_ALL;

TEST_F(GuardedFolder, NobodyElseMayReadTheFilesItMakes) {
  ASSERT_TRUE(Put(In(u"plain")));
  const auto plain = RightsOf(In(u"plain"));
  ASSERT_TRUE(plain);
  EXPECT_NE(RightsFor(*plain, kEveryone) & kAnyRead, 0U);

  AppendFile file;
  ASSERT_EQ(file.Open(folder_, u"ours", Disposition::CreateNew), OpenResult::Opened);
  const auto rights = RightsOf(In(u"ours"));
  ASSERT_TRUE(rights);
  EXPECT_EQ(RightsFor(*rights, kEveryone) & kAnyRead, 0U);
}

// A folder that an earlier install made with what it inherits gets the guarded rights again when it is opened.
TEST_F(GuardedFolder, GuardsAFolderThatIsThereAlready) {
  folder_ = Folder();
  ASSERT_TRUE(RemoveDirectoryW(Wide(Path())));
  ASSERT_TRUE(CreateDirectoryW(Wide(Path()), nullptr));
  const auto before = RightsOf(Path());
  ASSERT_TRUE(before);
  EXPECT_NE(RightsFor(*before, kEveryone) & FILE_LIST_DIRECTORY, 0U);

  ASSERT_TRUE(system_.OpenGuarded(kName));
  const auto after = RightsOf(Path());
  ASSERT_TRUE(after);
  EXPECT_EQ(RightsFor(*after, kEveryone), 0U);
}

// Another account may rename the folder and put its own in its place; what is done through the handle still reaches
// the one that was opened and checked.
TEST_F(GuardedFolder, TheHandleReachesTheFolderItOpenedAfterARename) {
  ASSERT_TRUE(MoveFileW(Wide(Path()), Wide(Path() + u".moved")));
  ASSERT_TRUE(CreateDirectoryW(Wide(Path()), nullptr));
  AppendFile file;
  ASSERT_EQ(file.Open(folder_, u"after", Disposition::CreateNew), OpenResult::Opened);
  EXPECT_TRUE(PathExists(Path() + u".moved\\after"));
  EXPECT_FALSE(PathExists(In(u"after")));
  EXPECT_THAT(folder_.List(u"", 10), Optional(UnorderedElementsAre(u"after")));
}

// The handle that is kept keeps out another's open of the folder that shares nothing, made after it, but no open that
// shares reading and writing, as the product's other processes make them, nor their listing.
TEST_F(GuardedFolder, ItsHandleKeepsOutOnlyWhatSharesNothing) {
  const auto openFolder = [](DWORD sharing) {
    return OwnFileHandle(CreateFileW(Wide(Path()), FILE_LIST_DIRECTORY | FILE_READ_ATTRIBUTES, sharing, nullptr,
                                     OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  };
  EXPECT_FALSE(openFolder(0));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SHARING_VIOLATION));
  ASSERT_TRUE(Put(In(u"log_1")));
  const UniqueHandle neighbour = openFolder(FILE_SHARE_READ | FILE_SHARE_WRITE);
  EXPECT_TRUE(neighbour);
  EXPECT_THAT(ListFolder(Path(), u"log_"), Optional(UnorderedElementsAre(u"log_1")));
  AppendFile file;
  EXPECT_EQ(file.Open(folder_, u"log_2", Disposition::CreateNew), OpenResult::Opened);
  EXPECT_THAT(folder_.List(u"log_", 10), Optional(UnorderedElementsAre(u"log_1", u"log_2")));
}

// A listing reads only what begins with the prefix, and counts every entry that it reads, whatever it is: folders that
// another account made there fill it as files would, and names that begin otherwise, which sort before them, do not.
TEST_F(GuardedFolder, AListingCountsEveryEntryThatBeginsWithThePrefix) {
  for (const char16_t* name : {u"log_a", u"log_b"}) ASSERT_TRUE(CreateDirectoryW(Wide(In(name)), nullptr));
  const ScopeExit removeSubs([] {
    for (const char16_t* name : {u"log_a", u"log_b"}) RemoveDirectoryW(Wide(In(name)));
  });
  for (const char16_t* name : {u"a_1", u"a_2", u"log_c"}) ASSERT_TRUE(Put(In(name)));
  EXPECT_THAT(folder_.List(u"log_", 2), Optional(IsEmpty()));
  EXPECT_THAT(folder_.List(u"log_", 3), Optional(UnorderedElementsAre(u"log_c")));
}

// A file where the folder is looked for is not a folder; nor is a second handle's name of a file.
TEST_F(GuardedFolder, OpensNothingButAFolderAsTheGuardedOne) {
  ASSERT_TRUE(Put(In(u"file")));
  EXPECT_FALSE(folder_.OpenGuarded(u"file"));
  EXPECT_FALSE(folder_.OpenGuarded(u"..\\folder_test"));
  EXPECT_FALSE(Folder::OpenSystem(In(u"file")));
  EXPECT_FALSE(Folder::OpenSystem(In(u"missing")));
}

}  // namespace
}  // namespace ulvermon::platform
