#include "modeldb/model_database.h"

#include <algorithm>
#include <charconv>

#include "base/bytes.h"
#include "base/text.h"

namespace ulvermon {
namespace {

using Command = CModelDatabase::Command;

constexpr std::u16string_view kDevice = u"Device";
constexpr std::u16string_view kModelId = u"ModelID";
constexpr std::u16string_view kModelName = u"ModelName";
constexpr std::u16string_view kGetInfo = u"GetInfo";
constexpr std::u16string_view kEnableAsb = u"EnableASB";
constexpr std::u16string_view kGuardBytes = u"GuardBytes";

constexpr uint32_t kFactoryNoticeReply = 0x50113;
constexpr uint32_t kFactoryNoticePosition = 1;
constexpr uint32_t kMemorySwitchReply = 0x50166;
constexpr uint32_t kMemorySwitchNoticePosition = 9;

constexpr size_t kMaxBitCopies = 10;

uint8_t LowByteOfNumber(std::u16string_view text) { return static_cast<uint8_t>(ParseInt(text).value); }

// "a:b,a:b" as the bytes a b a b, without the pairs whose a is 0.
Bytes ParseBytePairs(std::u16string_view text) {
  Bytes pairs;
  for (const std::u16string_view item : Split(text, u',')) {
    const uint8_t first = LowByteOfNumber(item);
    const size_t colon = item.find(u':');
    if (first == 0 || colon == std::u16string_view::npos) continue;
    pairs.push_back(first);
    pairs.push_back(LowByteOfNumber(item.substr(colon + 1)));
  }
  return pairs;
}

constexpr bool IsDigit(char16_t c) { return c >= u'0' && c <= u'9'; }

// Codes of two digits, a byte (1 is the lowest) and a bit in it, as masks of a 32-bit value.
std::optional<std::vector<uint32_t>> ParseBitCodes(std::u16string_view text) {
  std::vector<uint32_t> masks;
  while (!text.empty()) {
    if (text.size() < 2 || !IsDigit(text[0]) || !IsDigit(text[1])) return std::nullopt;
    const uint32_t byte = text[0] - u'0';
    const uint32_t bit = text[1] - u'0';
    masks.push_back(1U << ((byte * 8 + bit - 8) % 32));
    text.remove_prefix(2);
    if (text.starts_with(u':') || text.starts_with(u',')) text.remove_prefix(1);
  }
  return masks;
}

// Two-digit hexadecimal numbers between blanks.
std::optional<Bytes> ParseHexBytes(std::u16string_view text) {
  Bytes bytes;
  for (const std::u16string_view item : Split(text, u' ')) {
    if (item.empty()) continue;
    const std::string digits = ToUtf8(item);
    const char* const end = digits.data() + digits.size();
    if (digits.size() != 2 || std::from_chars(digits.data(), end, bytes.emplace_back(), 16).ptr != end) {
      return std::nullopt;
    }
  }
  return bytes;
}

template <size_t Length>
std::array<uint8_t, Length> ReadGuard(const CModelDatabase& model, std::u16string_view key) {
  std::array<uint8_t, Length> guard{};
  const auto bytes = ParseHexBytes(model.GetValue(kGuardBytes, key).value_or(u""));
  if (bytes && bytes->size() == Length) std::ranges::copy(*bytes, guard.begin());
  return guard;
}

}  // namespace

bool CModelDatabase::Load(uint8_t modelNumber, std::u16string_view id) {
  const platform::Locked locked(lock_);
  modelNumber_ = modelNumber;
  id_ = id.substr(0, kMaxNameLength);
  file_.SetName(CModelDatabaseFile::NameForModule());
  const auto text = file_.ReadText();
  if (!text) return false;
  device_ = nullptr;  // first, so that a parse that runs out of memory leaves nothing dangling
  tree_.Parse(*text);
  device_ = SelectDevice();
  return device_ != nullptr;
}

const DatSectionTree::Element* CModelDatabase::SelectDevice() const {
  const DatSectionTree::Element* const top = tree_.Root().firstChild;
  if (!top) return nullptr;
  const DatSectionTree::Element* device = nullptr;
  while ((device = DatSectionTree::FindNextSibling(*top, kDevice, device))) {
    if (DatSectionTree::GetValue(*device, kModelId) && DatSectionTree::GetValue(*device, kModelName)) break;
  }
  return device;
}

bool CModelDatabase::HasDevice() const {
  const platform::Locked locked(lock_);
  return device_ != nullptr;
}

uint8_t CModelDatabase::GetModelNumber() const {
  const platform::Locked locked(lock_);
  return modelNumber_;
}

std::optional<std::u16string> CModelDatabase::GetDeviceAttribute(std::u16string_view name) const {
  const platform::Locked locked(lock_);
  if (!device_) return std::nullopt;
  const auto value = DatSectionTree::GetValue(*device_, name);
  if (!value || value->empty()) return std::nullopt;
  return std::u16string(*value);
}

std::optional<std::u16string> CModelDatabase::GetId() const {
  const platform::Locked locked(lock_);
  if (device_ && !id_.empty()) return id_;
  return GetDeviceAttribute(u"id");
}

std::optional<std::u16string> CModelDatabase::GetModelName() const { return GetDeviceAttribute(kModelName); }

std::optional<int32_t> CModelDatabase::GetModelID() const {
  const auto value = GetDeviceAttribute(kModelId);
  if (!value) return std::nullopt;
  return ParseInt(*value).value;
}

std::optional<std::u16string> CModelDatabase::GetValue(std::u16string_view section, std::u16string_view key) const {
  const platform::Locked locked(lock_);
  const DatSectionTree::Element* const element = device_ ? DatSectionTree::FindNextSibling(*device_, section) : nullptr;
  if (!element) return std::nullopt;
  return std::optional<std::u16string>(DatSectionTree::GetValue(*element, key));
}

std::optional<int32_t> CModelDatabase::GetNumber(std::u16string_view section, std::u16string_view key) const {
  const auto value = GetValue(section, key);
  if (!value || value->empty()) return std::nullopt;
  return ParseInt(*value).value;
}

bool CModelDatabase::IsOn(std::u16string_view section, std::u16string_view key) const {
  return GetNumber(section, key).value_or(0) != 0;
}

std::optional<Command> CModelDatabase::CommandIfOn(std::u16string_view section, std::u16string_view key,
                                                   Command command) const {
  if (!IsOn(section, key)) return std::nullopt;
  return command;
}

std::optional<Command> CModelDatabase::GetTypeInfoCommand() const {
  return CommandIfOn(kGetInfo, u"TypeInfo", {0x1D, 0x49, 0x21});
}

std::optional<Command> CModelDatabase::GetType112Command() const {
  return CommandIfOn(kGetInfo, u"Type112", {0x1D, 0x49, 0x70});
}

std::optional<Command> CModelDatabase::GetMultiFontCommand() const {
  return CommandIfOn(kGetInfo, u"MultiFont", {0x1D, 0x49, 0x45});
}

std::optional<Command> CModelDatabase::GetDeflateSupportCommand() const {
  return CommandIfOn(kGetInfo, u"DeflateSupport", {0x1D, 0x49, 0x60, 0x1D, 0x49, 0x01});
}

std::optional<Command> CModelDatabase::GetResolutionCommand() const {
  return CommandIfOn(kGetInfo, u"Resolution", {0x1D, 0x49, 0x6E});
}

std::optional<Command> CModelDatabase::GetCustomizeValueCommand(uint8_t item) const {
  const std::u16string list = GetValue(kGetInfo, u"CustomizeValue").value_or(u"");
  const auto isItem = [item](std::u16string_view entry) { return ParseInt(entry).value == item; };
  if (item == 0 || std::ranges::none_of(Split(list, u','), isItem)) return std::nullopt;
  return Command{0x1D, 0x28, 0x45, 0x02, 0x00, 0x06, item};
}

std::optional<Command> CModelDatabase::GetBaseASBCommand() const {
  return CommandIfOn(kEnableAsb, u"BaseASB", {0x1D, 0x61, 0xFF});
}

std::optional<Command> CModelDatabase::GetInkASBCommand() const {
  return CommandIfOn(kEnableAsb, u"InkASB", {0x1D, 0x6A, 0xFF});
}

std::optional<Command> CModelDatabase::GetExtASBCommand() const {
  return CommandIfOn(kEnableAsb, u"ExtASB", {0x1C, 0x28, 0x65, 0x02, 0x00, 0x33, 0xFF});
}

std::optional<Command> CModelDatabase::GetOfflineResponseCommand() const {
  return CommandIfOn(kEnableAsb, u"OfflineResponse", {0x1D, 0x28, 0x48, 0x03, 0x00, 0x31, 0x30, 0x32});
}

std::optional<Command> CModelDatabase::GetPresenterASBCommand() const {
  return CommandIfOn(kEnableAsb, u"PresenterASB", {0x1C, 0x28, 0x7A, 0x03, 0x00, 0x04, 0x31, 0x01});
}

std::optional<Command> CModelDatabase::GetBatchASBCommand() const {
  return CommandIfOn(kEnableAsb, u"BatchASB", {0x10, 0x14, 0x14, 0x00, 0x00, 0x01, 0x08});
}

std::optional<Command> CModelDatabase::GetRealTimeCancelCommand() const {
  const auto value = GetNumber(u"RealTimeCancel", u"Value");
  if (!value) return std::nullopt;
  return Command{0x10, 0x05, static_cast<uint8_t>(*value)};
}

std::optional<Command> CModelDatabase::GetBitCustomizeCommand() const {
  const Bytes pairs = ParseBytePairs(GetValue(u"BitCustomize", u"Value").value_or(u""));
  if (pairs.empty()) return std::nullopt;
  Command command{0x1D, 0x28, 0x42};
  AppendLittleEndian(command, static_cast<uint16_t>(pairs.size() + 1));
  command.push_back(0x61);
  Append(command, pairs);
  return command;
}

std::optional<CModelDatabase::PowerOnNoticeCommand> CModelDatabase::GetPowerOnNoticeCommand() const {
  const auto type = GetValue(u"PowerOnNotice", u"Type");
  if (type == u"Factory") {
    return PowerOnNoticeCommand{{0x1D, 0x49, 0x71}, NoticeType::Factory, kFactoryNoticeReply, kFactoryNoticePosition};
  }
  if (type == u"MSW") {
    return PowerOnNoticeCommand{{0x1D, 0x28, 0x45, 0x02, 0x00, 0x04, 0x01},
                                NoticeType::MemorySwitch,
                                kMemorySwitchReply,
                                kMemorySwitchNoticePosition};
  }
  return std::nullopt;
}

bool CModelDatabase::GetSetMSWFlags(uint32_t& flags) const {
  uint32_t wanted = 0;
  if (IsOn(u"SetMSW", u"BusyCondition")) wanted |= kMswBusyCondition;
  if (IsOn(u"SetMSW", u"StatusNotice")) wanted |= kMswStatusNotice;
  flags |= wanted;
  return wanted != 0;
}

bool CModelDatabase::IsPaperEndFail() const { return GetNumber(u"PrintBehavior", u"PaperEndFail") == 1; }

std::optional<uint32_t> CModelDatabase::GetBitCustomizeReverseBit(uint32_t value) const {
  const auto masks = ParseBitCodes(GetValue(u"BitCustomizeReverseBit", u"Value").value_or(u""));
  if (!masks) return std::nullopt;
  const size_t copies = std::min(masks->size() / 2, kMaxBitCopies);
  for (size_t i = 0; i < copies; ++i) {
    const uint32_t source = (*masks)[2 * i];
    const uint32_t target = (*masks)[2 * i + 1];
    value = (value & source) ? value | target : value & ~target;
  }
  return value;
}

std::array<uint8_t, 1> CModelDatabase::GetFactoryOpenGuard() const { return ReadGuard<1>(*this, u"FactoryOpen"); }

std::array<uint8_t, 1> CModelDatabase::GetFactoryCloseGuard() const { return ReadGuard<1>(*this, u"FactoryClose"); }

std::array<uint8_t, 2> CModelDatabase::GetSettingModeEntryGuard() const {
  return ReadGuard<2>(*this, u"SettingModeEntry");
}

std::array<uint8_t, 3> CModelDatabase::GetSettingModeExitGuard() const {
  return ReadGuard<3>(*this, u"SettingModeExit");
}

std::array<uint8_t, 7> CModelDatabase::GetClearGuard() const { return ReadGuard<7>(*this, u"Clear"); }

std::array<uint8_t, 4> CModelDatabase::EncodeBase92(uint32_t number) {
  constexpr uint32_t kBase = 92;
  std::array<uint8_t, 4> digits{};
  for (size_t i = digits.size(); i-- > 0; number /= kBase) digits[i] = static_cast<uint8_t>(' ' + number % kBase);
  return digits;
}

}  // namespace ulvermon
