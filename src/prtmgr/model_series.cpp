#include "prtmgr/model_series.h"

#include <algorithm>
#include <optional>

#include "base/text.h"
#include "platform/system.h"

namespace ulvermon {
namespace {

constexpr std::u16string_view kModelPrefix = u"QX-";
constexpr std::u16string_view kSuffixEnds = u"IVX -";
// Names with any of these marks all form one series.
constexpr std::u16string_view kOtherFamilyMarks[] = {u"XJ-", u"YQ-", u"XJ/YQ"};
// The R models come in pairs whose numbers are this far apart.
constexpr int64_t kSisterModelDistance = 100;

// "QX-K420mII Series" is the letter K, the number 420, the suffix "m" and generation 2, and names a whole series.
struct ModelName {
  std::u16string_view letter;  // empty when the name ends with its prefix
  int64_t number = 0;
  std::u16string_view suffix;
  uint32_t generation = 0;
  bool namesWholeSeries = false;
};

std::u16string_view TakeFront(std::u16string_view& text, size_t count) {
  const std::u16string_view front = text.substr(0, count);
  text.remove_prefix(front.size());
  return front;
}

int64_t TakeNumber(std::u16string_view& text) {
  int64_t number = 0;
  for (const char16_t digit : TakeFront(text, text.find_first_not_of(u"0123456789"))) {
    number = std::min<int64_t>(number * 10 + (digit - u'0'), INT32_MAX);
  }
  return number;
}

std::optional<ModelName> ParseModelName(std::u16string_view text) {
  const size_t prefixAt = text.find(kModelPrefix);
  if (prefixAt == text.npos) return std::nullopt;
  text.remove_prefix(prefixAt + kModelPrefix.size());

  ModelName name;
  name.letter = TakeFront(text, 1);
  name.number = TakeNumber(text);
  name.suffix = TakeFront(text, text.find_first_of(kSuffixEnds));
  name.generation = ParseRomanNumeral(text);
  name.namesWholeSeries = Contains(text, u"Series");
  return name;
}

bool CanStandInFor(const ModelName& reference, const ModelName& candidate) {
  if (reference.letter != candidate.letter) return false;
  const int64_t distance = std::max(reference.number, candidate.number) - std::min(reference.number, candidate.number);
  if (reference.letter == u"R" && distance == kSisterModelDistance) return true;
  if (distance != 0 || reference.suffix != candidate.suffix) return false;
  return reference.generation <= candidate.generation || reference.namesWholeSeries || candidate.namesWholeSeries;
}

bool IsOfOtherFamily(std::u16string_view text) {
  return std::ranges::any_of(kOtherFamilyMarks, [text](std::u16string_view mark) { return Contains(text, mark); });
}

// The value of the numeral letter that `text` starts with; 0 if it starts with none.
uint32_t LeadingLetterValue(std::u16string_view text) {
  if (text.starts_with(u'I') || text.starts_with(u'i')) return 1;
  if (text.starts_with(u'V') || text.starts_with(u'v')) return 5;
  if (text.starts_with(u'X') || text.starts_with(u'x')) return 10;
  return 0;
}

}  // namespace

bool IsSameSeries(std::u16string_view reference, std::u16string_view candidate) {
  const std::optional<ModelName> referenceName = ParseModelName(reference);
  if (!referenceName) return IsOfOtherFamily(reference) && IsOfOtherFamily(candidate);
  const std::optional<ModelName> candidateName = ParseModelName(candidate);
  return candidateName && CanStandInFor(*referenceName, *candidateName);
}

uint32_t ParseRomanNumeral(std::u16string_view& text) {
  constexpr uint32_t kAboveAnyGroup = 5000;
  uint32_t total = 0;
  uint32_t previousGroup = kAboveAnyGroup;
  uint32_t previousLetter = kAboveAnyGroup;
  while (const uint32_t letter = LeadingLetterValue(text)) {
    uint32_t group = 0;
    for (; LeadingLetterValue(text) == letter; text.remove_prefix(1)) group += letter;

    if (group <= previousGroup) {
      total += group;
    } else if (previousLetter < previousGroup) {
      break;  // only a single letter can be subtracted: "IIX" is no numeral
    } else {
      total += group - 2 * previousGroup;
    }
    previousGroup = group;
    previousLetter = letter;
  }
  return total;
}

bool GetOsVersion(uint32_t* major, uint32_t* minor) {
  if (major == nullptr || minor == nullptr) return false;
  const auto version = platform::ReadSystemVersion();
  *major = version.major;
  *minor = version.minor;
  return true;
}

}  // namespace ulvermon
