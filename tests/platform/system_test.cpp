/*
 * Checks the wrappers for the registry, code page conversion, environment variables and library
 * loading, each through its public functions alone.
 */
#include "platform/system.h"

#include <gtest/gtest.h>

#include "base/text.h"
#include "platform/code_page.h"
#include "platform/library.h"
#include "platform/registry.h"

namespace ulvermon::platform {
namespace {

TEST(Registry, KeepsTypeAndBytesAndRefusesWhatDoesNotFit) {
  const Bytes data{1, 2, 3, 4, 5};
  ASSERT_TRUE(WriteRegistry(u"SOFTWARE\\UlvermonTest\\Contract", u"Value", ValueType::Binary, data));

  // Letter case and a trailing backslash make no difference to the lookup. The last argument is
  // the largest size accepted: five bytes fit into 5, while 4 refuses the value instead of cutting
  // it.
  const auto value = ReadRegistry(u"software\\ulvermontest\\contract\\", u"VALUE", 5);
  ASSERT_TRUE(value);
  EXPECT_EQ(value->type, ValueType::Binary);
  EXPECT_EQ(value->data, data);
  EXPECT_FALSE(ReadRegistry(u"SOFTWARE\\UlvermonTest\\Contract", u"Value", 4));
  EXPECT_FALSE(ReadRegistry(u"SOFTWARE\\UlvermonTest\\Contract", u"Other", 5));
  EXPECT_FALSE(ReadRegistry(u"SOFTWARE\\UlvermonTest\\Other", u"Value", 5));
}

TEST(CodePage, ConvertsWhatItHolds) {
  // A character outside the code page becomes a question mark.
  EXPECT_EQ(ToAnsi(u"caf\u00E9 \u4E2D"), "caf\xE9 ?");
  EXPECT_EQ(FromAnsi("caf\xE9"), u"caf\u00E9");
  EXPECT_EQ(ToAnsi(u""), "");
  EXPECT_EQ(FromAnsi(""), u"");
}

TEST(System, ExpandsKnownVariablesWithinTheLimit) {
  EXPECT_EQ(ExpandEnvironment(u"%ProgramFiles%\\%NoSuchName%"), u"C:\\Program Files\\%NoSuchName%");
  // The folder's 16 characters and the 250 added make 266, which is over the limit.
  EXPECT_FALSE(ExpandEnvironment(u"%ProgramFiles%" + std::u16string(250, u'x')));
}

TEST(System, KnowsItsModuleAndLoadsNoMissingLibrary) {
  EXPECT_TRUE(Contains(OwnModulePath().value_or(u""), u":\\"));
  EXPECT_FALSE(Library::Load(u"C:\\NoSuchFolder\\NoSuch.dll"));
}

}  // namespace
}  // namespace ulvermon::platform
