// Any bytes as the driver's keyword blob: reading them is safe, and a write changes one value and nothing else.

#include <cstdio>
#include <cstdlib>

#include "fakes/spooler.h"
#include "settings/driver_setting_unidrv_registry.h"

namespace ulvermon {
namespace {

constexpr std::u16string_view kKey = u"dk.support";
constexpr std::string_view kKeyword = "dk_support";

void Require(bool condition, const char* what) {
  if (condition) return;
  std::fprintf(stderr, "broken: %s\n", what);
  std::abort();
}

// The blob as it must be after a write, worked out a byte at a time; nothing when it has no entry for the keyword.
std::optional<std::string> Rewritten(std::string_view blob, std::string_view newValue) {
  enum { InKeyword, InValue, AtLineFeed } place = InKeyword;
  std::string keyword;
  for (size_t i = 0; i < blob.size(); ++i) {
    if (place == AtLineFeed) {
      place = InKeyword;
      keyword.clear();
    } else if (blob[i] != '\0') {
      if (place == InKeyword) keyword += blob[i];
    } else if (place == InKeyword && keyword == kKeyword) {
      size_t rest = i + 1;
      while (rest < blob.size() && blob[rest++] != '\0') continue;
      if (rest < blob.size() && blob[rest] == '\n') ++rest;
      return std::string(blob.substr(0, i + 1)).append(newValue).append("\0\n", 2).append(blob.substr(rest));
    } else {
      place = place == InKeyword ? InValue : AtLineFeed;
    }
  }
  return std::nullopt;
}

void Try(std::string_view blob, int32_t number) {
  auto& spooler = fakes::Spooler();
  spooler.Reset();
  spooler.AddPrinter();
  spooler.PutDriverData(u"Till", u"FeatureKeyword", {platform::data_type::kBinary, ToBytes(AsBytes(blob))});
  const auto printer = platform::Printer::Open(u"Till", platform::PrinterAccess::All);

  CDriverSettingUniDrvRegistry store(printer->Handle());
  const bool readable = store.GetIntArray(kKey).has_value();
  Require(readable || (!store.GetBytes(kKey) && !store.GetString(kKey)), "bytes and strings also read as integers");

  std::string text = "I" + std::to_string(number);
  if (number < 0) text[1] = '_';
  const auto expected = Rewritten(blob, text);
  Require(expected || !readable, "only an entry that exists can be read");
  Require(store.SetInt(kKey, number) == expected.has_value(), "a write succeeds exactly when the entry exists");
  const Bytes stored = spooler.DriverData(u"Till", u"FeatureKeyword")->bytes;
  Require(AsChars(stored) == expected.value_or(std::string(blob)), "every other byte stays");
  if (!expected) return;
  const Bytes size = spooler.DriverData(u"Till", u"FeatureKeywordSize")->bytes;
  Require(ReadLittleEndian<uint32_t>(size) == stored.size(), "the stored size is the blob's");
  Require(CDriverSettingUniDrvRegistry(printer->Handle()).GetInt(kKey) == number, "the value reads back");
}

}  // namespace
}  // namespace ulvermon

// The input is a number to write and then the blob, in which each "K" stands for the keyword.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace ulvermon;
  const ByteView input(data, size);
  std::string blob;
  for (const char c : AsChars(Slice(input, sizeof(int32_t)))) blob += c == 'K' ? kKeyword : std::string_view(&c, 1);
  Try(blob, ReadLittleEndian<int32_t>(input).value_or(0));
  return 0;
}
