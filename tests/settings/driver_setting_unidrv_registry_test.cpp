#include "settings/driver_setting_unidrv_registry.h"

#include <algorithm>

#include "settings/feature_keys.h"
#include "settings/settings_fixture.h"

namespace ulvermon {
namespace {

using fakes::SpoolerCall;
using Ints = std::vector<int32_t>;
using Store = CDriverSettingUniDrvRegistry;
namespace data_type = platform::data_type;

constexpr std::u16string_view kKey = u"dk.support";

// Blobs are written here with "|" for each NUL.
class KeywordStore : public SettingsTest {
 protected:
  void PutBlob(std::string blob, uint32_t type = data_type::kBinary) {
    std::replace(blob.begin(), blob.end(), '|', '\0');
    Put(u"FeatureKeyword", type, AsBytes(blob));
  }

  Store StoreOn(std::string blob) {
    PutBlob(std::move(blob));
    return Store(printer_.Handle());
  }

  std::string Blob() const {
    std::string blob(AsChars(Stored(u"FeatureKeyword").value().bytes));
    std::replace(blob.begin(), blob.end(), '\0', '|');
    return blob;
  }

  std::optional<uint32_t> Size() const {
    const auto size = Stored(u"FeatureKeywordSize");
    return size && size->type == data_type::kDword ? ReadLittleEndian<uint32_t>(size->bytes) : std::nullopt;
  }
};

TEST(FeatureKeys, OnlyAnExactKeyHasAKeyword) {
  EXPECT_EQ(kFeatureKeys.size(), 143u);
  EXPECT_EQ(Store::KeyToFeatureKeyword(u"command.Move.x.unit.42"), "command_Move_x_unit_42");
  for (const auto* name : {u"", u"command.move.x", u"command_Move_x", u"command.Move", u"device.printer.Port"}) {
    EXPECT_EQ(Store::KeyToFeatureKeyword(name), "");
  }
}

TEST_F(KeywordStore, ReadsIntegersByTheirTag) {
  const std::pair<std::string, std::optional<Ints>> cases[] = {
      {"I42", Ints{42}}, {"I_7", Ints{-7}}, {"I_ -7x", Ints{7}},    {"I_2147483648", Ints{INT32_MIN}},
      {"I", Ints{0}},    {"I_", Ints{0}},   {"S -42mm", Ints{-42}}, {"B0102030405", Ints{0x04030201}},
      {"B01", Ints{}},   {"true", Ints{1}}, {"false", Ints{0}},     {"falsey", {}},
      {"", {}},
  };
  for (const auto& [text, ints] : cases)
    EXPECT_EQ(StoreOn("dk_support|" + text + "|\n").GetIntArray(kKey), ints) << text;
}

TEST_F(KeywordStore, ReadsBytesFromLooseHex) {
  const std::pair<std::string, std::optional<Bytes>> cases[] = {
      {"B0aFf", Bytes{0x0A, 0xFF}}, {"B12C", Bytes{0x12, 0x0C}}, {"Bx1", Bytes{0x01}}, {"B", Bytes{}}, {"S12", {}}};
  for (const auto& [text, bytes] : cases)
    EXPECT_EQ(StoreOn("dk_support|" + text + "|\n").GetBytes(kKey), bytes) << text;
}

TEST_F(KeywordStore, AWriteChangesTheFirstMatchAndNothingElse) {
  const std::string before = "dk_support_2|dk_support|\n||\ndk_support|";
  const std::string after = "|\ndk_support|I9|\nlast";
  auto store = StoreOn(before + "I1" + after);
  const auto expectValue = [&](const std::string& text) {
    EXPECT_EQ(Blob(), before + text + after);
    EXPECT_EQ(Size(), Blob().size());
  };

  EXPECT_TRUE(store.SetInt(kKey, INT32_MIN));
  expectValue("I_2147483648");
  EXPECT_EQ(store.GetInt(kKey), INT32_MIN);
  EXPECT_TRUE(store.SetIntArray(kKey, Ints{0}));
  expectValue("I0");
  EXPECT_FALSE(store.GetString(kKey));
  EXPECT_TRUE(store.SetBytes(kKey, Bytes{0x0A, 0xFF}));
  expectValue("B0AFF");
  EXPECT_TRUE(store.SetStringList(kKey, std::vector<std::u16string>{u"caf\u00e9"}));
  expectValue("Scaf\xE9");
  EXPECT_EQ(store.GetString(kKey), u"caf\u00e9");
  EXPECT_TRUE(store.SetString(kKey, std::u16string(1022, u'x')));
  expectValue("S" + std::string(1022, 'x'));
  EXPECT_TRUE(store.SetBytes(kKey, Bytes(600, 0x11)));
  expectValue("B" + std::string(1022, '1'));
}

TEST_F(KeywordStore, WhatItCannotHoldIsRefusedAndNothingWritten) {
  auto store = StoreOn("dk_support|B0102030405060708|\nno_key|I1|\n");
  EXPECT_FALSE(store.SetInt(u"printer.width", 1));
  EXPECT_FALSE(store.SetInt(u"no.key", 1));
  EXPECT_FALSE(store.SetIntArray(kKey, Ints{1, 2}));
  EXPECT_FALSE(store.SetIntArray(kKey, {}));
  EXPECT_FALSE(store.SetStringList(kKey, {}));
  EXPECT_FALSE(store.SetBytes(kKey, {}));
  EXPECT_FALSE(store.SetString(kKey, std::u16string(1023, u'x')));
  EXPECT_FALSE(store.SetString(kKey, std::u16string_view(u"a\0b", 3)));
  EXPECT_FALSE(store.SetValue64(kKey, 1));
  EXPECT_FALSE(store.SetRecordA(kKey, {}));
  EXPECT_FALSE(store.GetValue64(kKey));
  EXPECT_FALSE(Store(nullptr).SetInt(kKey, 1));
  EXPECT_EQ(spooler_.Calls(SpoolerCall::WriteData), 0u);
}

TEST_F(KeywordStore, ADamagedEntryIsCompletedWhenItIsRewritten) {
  const std::pair<std::string, std::optional<std::string>> cases[] = {
      {"dk_support|I1|", "dk_support|I2|\n"},
      {"dk_support|I1", "dk_support|I2|\n"},
      {"dk_support|", "dk_support|I2|\n"},
      {"dk_support|I1|next|I3|\n", "dk_support|I2|\nnext|I3|\n"},
      {"dk_support", {}},
      {"other|I1|", {}},
      {"other|I", {}},
  };
  for (const auto& [blob, mended] : cases) {
    EXPECT_EQ(StoreOn(blob).SetInt(kKey, 2), mended.has_value()) << blob;
    EXPECT_EQ(Blob(), mended.value_or(blob));
  }
}

TEST_F(KeywordStore, OnlyAWriteLooksAgainForAMissingBlob) {
  Store store(printer_.Handle());
  store.SetPrefix(u"dk.");
  EXPECT_FALSE(store.SetInt(u"support", 2));
  PutBlob("dk_support|I1|\n", data_type::kMultiString);
  EXPECT_FALSE(store.GetInt(u"support"));
  EXPECT_TRUE(store.SetInt(u"support", 2));
  EXPECT_EQ(Stored(u"FeatureKeyword")->type, data_type::kMultiString);
}

TEST_F(KeywordStore, TheSizeIsWrittenOnlyAfterTheBlob) {
  auto store = StoreOn("dk_support|I1|\n");
  spooler_.Fail(SpoolerCall::WriteData, error::kGenFailure, 1);
  EXPECT_FALSE(store.SetInt(kKey, 20));
  EXPECT_EQ(Blob(), "dk_support|I1|\n");
  EXPECT_EQ(Size(), std::nullopt);
  EXPECT_EQ(store.GetInt(kKey), 20);

  spooler_.Fail(SpoolerCall::WriteData, error::kGenFailure, 1, /*skip=*/1);
  EXPECT_FALSE(store.SetInt(kKey, 30));
  EXPECT_EQ(Blob(), "dk_support|I30|\n");
}

}  // namespace
}  // namespace ulvermon
