#include "settings/driver_setting_printer_data.h"

#include <numeric>

#include "settings/settings_fixture.h"

namespace ulvermon {
namespace {

using namespace platform::data_type;
using platform::PrinterData;
using Ints = std::vector<int32_t>;
using Texts = std::vector<std::u16string>;

class TypedStore : public SettingsTest {
 protected:
  CDriverSettingPrinterData store_{printer_.Handle()};
};

TEST_F(TypedStore, EachKindIsStoredInItsOwnFormAndReadBack) {
  EXPECT_TRUE(store_.SetInt(u"v", -2));
  EXPECT_EQ(Stored(u"v"), (PrinterData{kDword, {0xFE, 0xFF, 0xFF, 0xFF}}));
  EXPECT_EQ(store_.GetInt(u"v"), -2);
  EXPECT_EQ(store_.GetBool(u"v"), true);
  EXPECT_FALSE(store_.GetBytes(u"v"));

  EXPECT_TRUE(store_.SetBool(u"v", false));
  EXPECT_EQ(store_.GetBool(u"v"), false);

  EXPECT_TRUE(store_.SetBoolArray(u"v", {true, false, true}));
  EXPECT_EQ(Stored(u"v"), (PrinterData{kBinary, {1, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0}}));
  EXPECT_EQ(store_.GetBoolArray(u"v"), (std::vector{true, false, true}));

  EXPECT_TRUE(store_.SetStringW(u"v", u"x"));
  EXPECT_EQ(Stored(u"v"), (PrinterData{kString, {'x', 0, 0, 0}}));
  EXPECT_EQ(store_.GetStringList(u"v"), Texts{u"x"});

  EXPECT_TRUE(store_.SetStringList(u"v", Texts{u"ab", u"c"}));
  EXPECT_EQ(Stored(u"v"), (PrinterData{kMultiString, {'a', 0, 'b', 0, 0, 0, 'c', 0, 0, 0, 0, 0}}));
  EXPECT_EQ(store_.GetStringList(u"v"), (Texts{u"ab", u"c"}));
  EXPECT_EQ(store_.GetString(u"v"), u"ab");

  EXPECT_TRUE(store_.SetStringList(u"v", {}));
  EXPECT_EQ(Stored(u"v"), (PrinterData{kMultiString, {0, 0}}));
  EXPECT_FALSE(store_.GetString(u"v"));

  EXPECT_TRUE(store_.SetValue64(u"v", 0x0807060504030201));
  EXPECT_EQ(store_.GetBytes(u"v"), (Bytes{1, 2, 3, 4, 5, 6, 7, 8}));
  EXPECT_EQ(store_.GetValue64(u"v"), 0x0807060504030201u);
}

TEST_F(TypedStore, RecordsAreWholeImagesAndATailIsIgnored) {
  Bytes bytes(400);
  std::iota(bytes.begin(), bytes.end(), uint8_t{1});
  Put(u"v", kBinary, bytes);
  const auto head = [&](size_t count) { return PrinterData{kBinary, ToBytes(Slice(bytes, 0, count))}; };

  EXPECT_TRUE(store_.SetRecordAArray(u"copy", store_.GetRecordAArray(u"v").value()));
  EXPECT_EQ(Stored(u"copy"), head(384));
  EXPECT_TRUE(store_.SetRecordA(u"copy", store_.GetRecordA(u"v").value()));
  EXPECT_EQ(Stored(u"copy"), head(192));
  EXPECT_TRUE(store_.SetRecordBArray(u"copy", store_.GetRecordBArray(u"v").value()));
  EXPECT_EQ(Stored(u"copy"), head(384));
  EXPECT_TRUE(store_.SetRecordB(u"copy", store_.GetRecordB(u"v").value()));
  EXPECT_EQ(Stored(u"copy"), head(192));
  EXPECT_TRUE(store_.SetShortRecordArray(u"copy", store_.GetShortRecordArray(u"v").value()));
  EXPECT_EQ(Stored(u"copy"), head(288));
  EXPECT_TRUE(store_.SetShortRecord(u"copy", store_.GetShortRecord(u"v").value()));
  EXPECT_EQ(Stored(u"copy"), head(144));
  EXPECT_FALSE(store_.GetRecordA(u"copy"));
}

TEST_F(TypedStore, ReadsForeignAndDamagedValuesWithinTheirBytes) {
  const struct {
    uint32_t type;
    Bytes bytes;
    std::optional<Ints> ints;
    std::optional<Texts> texts;
  } cases[] = {
      {kString, {'1', 0, '2', 0, 0, 0, '3', 0}, Ints{12}, Texts{u"12"}},
      {kExpandString, {'1', 0, '2', 0}, Ints{12}, Texts{u"12"}},
      {kString, {'1', 0, '2'}, Ints{1}, Texts{u"1"}},
      {kString, {'1'}, Ints{0}, Texts{u""}},
      {kMultiString, {'a', 0, 0, 0, 'b', 0, 'c'}, {}, Texts{u"a", u"b"}},
      {kMultiString, {'a', 0, 0, 0, 0, 0, 'b', 0}, {}, Texts{u"a"}},
      {kMultiString, {0, 0}, {}, Texts{}},
      {kDword, {1, 0, 0}, {}, {}},
      {kDword, {1, 0, 0, 0, 2, 0, 0, 0}, Ints{1}, {}},
      {kBinary, {1, 2, 3}, Ints{}, {}},
      {kBinary, {1, 2, 3, 4, 5}, Ints{0x04030201}, {}},
      {kBinary, {}, {}, {}},
      {11, {1, 0, 0, 0, 0, 0, 0, 0}, {}, {}},
  };
  for (const auto& it : cases) {
    SCOPED_TRACE(&it - cases);
    Put(u"v", it.type, it.bytes);
    EXPECT_EQ(store_.GetIntArray(u"v"), it.ints);
    EXPECT_EQ(store_.GetStringList(u"v"), it.texts);
  }
}

TEST_F(TypedStore, ThePrefixGoesBeforeTheKey) {
  store_.SetPrefix(u"a.");
  EXPECT_TRUE(store_.SetInt(u"b", 4));
  EXPECT_TRUE(Stored(u"a.b"));
  EXPECT_EQ(store_.GetInt(u"b"), 4);
}

TEST_F(TypedStore, NullArgumentsFail) {
  EXPECT_FALSE(store_.SetStringW(u"v", nullptr));
  CDriverSettingPrinterData orphan(nullptr);
  EXPECT_FALSE(orphan.SetInt(u"v", 1));
  EXPECT_FALSE(orphan.GetInt(u"v"));
}

}  // namespace
}  // namespace ulvermon
