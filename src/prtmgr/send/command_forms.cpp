#include "prtmgr/send/command_forms.h"

#include <algorithm>
#include <initializer_list>

namespace ulvermon {
namespace {

using Shape = CommandTail::Shape;
using Parameters = std::span<const uint8_t>;

constexpr CommandTail kParameter{Shape::Parameter};
constexpr CommandTail kUnknown{Shape::Unknown};
constexpr uint32_t kBytesPerImageCell = 8;

constexpr CommandTail Data(uint32_t length) { return {Shape::Data, length}; }

constexpr CommandTail UpTo(uint8_t terminator, uint32_t count = 1) {
  return {.shape = Shape::Terminated, .length = count, .terminator = terminator};
}

constexpr CommandTail Unit(uint32_t length, size_t kept, bool isLast) {
  return isLast ? Data(length) : CommandTail{Shape::Unit, length, kept};
}

bool IsOneOf(uint8_t byte, std::initializer_list<uint8_t> values) {
  return std::ranges::find(values, byte) != values.end();
}

// Lengths are sent low byte first.
uint32_t GetParamLength(Parameters bytes) {
  uint32_t length = 0;
  for (size_t i = bytes.size(); i > 0; --i) length = length << 8 | bytes[i - 1];
  return length;
}

// `count` parameters, of which the last `width` give the length of the data.
CommandTail Counted(Parameters p, size_t count, size_t width) {
  return p.size() < count ? kParameter : Data(GetParamLength(p.last(width)));
}

// The last four parameters are a width and a height.
uint32_t Area(Parameters p) { return GetParamLength(p.last(4).first(2)) * GetParamLength(p.last(2)); }

CommandTail DleEot(const CommandSoFar& c) {
  if (c.parameters.empty()) return kParameter;
  return Data(IsOneOf(c.parameters[0], {0x00, 0x07, 0x08}) ? 1 : 0);
}

CommandTail DleDc4(const CommandSoFar& c) {
  if (c.parameters.empty()) return kParameter;
  const uint8_t function = c.parameters[0];
  if (IsOneOf(function, {0x01, 0x02, 0x12})) return Data(2);
  if (function == 0x03) return Data(5);
  if (function == 0x07) return Data(1);
  if (function == 0x08) return Data(7);
  if (function == 0x14) return Data(4);
  return {Shape::UnknownBefore};
}

// fn pL pH
CommandTail Function(const CommandSoFar& c) { return Counted(c.parameters, 3, 2); }

// fn p1 p2 p3 p4
CommandTail LongFunction(const CommandSoFar& c) { return Counted(c.parameters, 5, 4); }

// y c1 c2, then for each character: x and its dots
CommandTail UserCharacters(const CommandSoFar& c) {
  const Parameters p = c.parameters;
  if (p.size() < 4) return kParameter;
  return Unit(uint32_t{p[0]} * p[3], 3, p[1] + c.unitsDone >= p[2]);
}

// m nL nH
CommandTail ColumnImage(const CommandSoFar& c) {
  const Parameters p = c.parameters;
  if (p.size() < 3) return kParameter;
  const uint32_t columns = GetParamLength(p.last(2));
  if (IsOneOf(p[0], {0x10, 0x11})) return Data(columns * 2);
  if (IsOneOf(p[0], {0x20, 0x21})) return Data(columns * 3);
  if (IsOneOf(p[0], {0x50, 0x51})) return Data(columns * 6);
  return Data(columns);
}

CommandTail NulTerminated(const CommandSoFar& c) {
  return c.parameters.size() < c.fixedLength ? kParameter : UpTo(0x00);
}

// Selecting a sheet station makes the printer wait until the sheet is in.
CommandTail PaperSelect(const CommandSoFar& c) {
  constexpr uint8_t kSelectStation = 0x30;
  constexpr uint8_t kSheetStations = 0x04 | 0x08;
  const Parameters p = c.parameters;
  if (p.size() < 2) return kParameter;
  const bool waits = p[0] == kSelectStation && (p[1] & kSheetStations) != 0;
  return {.shape = Shape::Data, .kind = waits ? CommandKind::WaitInsertion : CommandKind::Plain};
}

CommandTail FsA(const CommandSoFar& c) {
  if (c.parameters.empty()) return kParameter;
  if (c.parameters[0] == 0x30) return Data(1);
  return IsOneOf(c.parameters[0], {0x31, 0x32}) ? Data(0) : kUnknown;
}

CommandTail FsG(const CommandSoFar& c) {
  if (c.parameters.empty()) return kParameter;
  if (c.parameters[0] == 0x31) return Counted(c.parameters, 8, 2);  // n m a1 a2 a3 a4 pL pH
  return c.parameters[0] == 0x32 ? Data(7) : kUnknown;
}

// n, then for each image: xL xH yL yH and its dots
CommandTail StoredImages(const CommandSoFar& c) {
  const Parameters p = c.parameters;
  if (!p.empty() && p[0] == 0) return Data(0);
  if (p.size() < 5) return kParameter;
  return Unit(Area(p) * kBytesPerImageCell, 1, c.unitsDone + 1 == p[0]);
}

CommandTail FsPipe(const CommandSoFar& c) {
  const Parameters p = c.parameters;
  if (p.empty()) return kParameter;
  if (p[0] == 0x7F) return Counted(p, 7, 2);  // n a1 a2 a3 a4 pL pH
  if (p[0] != 0x4D) return kUnknown;
  if (p.size() < 2) return kParameter;
  if (IsOneOf(p[1], {0xA0, 0xB0, 0xF0})) return Data(6);
  if (IsOneOf(p[1], {0xA1, 0xB1, 0xF1})) return Data(7);
  return Data(IsOneOf(p[1], {0xA2, 0xB2, 0xF2}) ? 1 : 0);
}

// x y
CommandTail DownloadedImage(const CommandSoFar& c) {
  const Parameters p = c.parameters;
  return p.size() < 2 ? kParameter : Data(kBytesPerImageCell * p[0] * p[1]);
}

CommandTail Counter(const CommandSoFar& c) {
  constexpr uint32_t kTextFields = 5;
  if (c.parameters.empty()) return kParameter;
  const uint8_t selector = c.parameters[0];
  if (IsOneOf(selector, {0x30, 0x32})) return Data(2);
  if (selector == 0x31) return Data(6);
  return selector == ';' ? UpTo(';', kTextFields) : kUnknown;
}

// n m xL xH yL yH
CommandTail RasterImage(const CommandSoFar& c) {
  return c.parameters.size() < 6 ? kParameter : Data(Area(c.parameters));
}

CommandTail Cut(const CommandSoFar& c) {
  if (c.parameters.empty()) return kParameter;
  return Data(IsOneOf(c.parameters[0], {0x00, 0x01, 0x02, 0x03, 0x30, 0x31, 0x32, 0x33}) ? 0 : 1);
}

CommandTail BarCode(const CommandSoFar& c) {
  constexpr uint8_t kFirstCountedSystem = 0x41;
  if (c.parameters.empty()) return kParameter;
  return c.parameters[0] < kFirstCountedSystem ? UpTo(0x00) : Counted(c.parameters, 2, 1);
}

CommandTail GsS(const CommandSoFar& c) { return c.parameters.empty() ? kParameter : Data(c.parameters[0] ? 1 : 2); }

// clang-format off
constexpr CommandRow kDleCommands[] = {{0x04, 0, DleEot}, {0x05, 1}, {0x14, 0, DleDc4}};

constexpr CommandRow kEscCommands[] = {
    {0x0C, 0}, {0x20, 1}, {0x21, 1}, {0x24, 2}, {0x25, 1}, {0x2D, 1}, {0x32, 0}, {0x33, 1}, {0x3C, 0}, {0x3D, 1},
    {0x3F, 1}, {0x40, 0}, {0x43, 1}, {0x45, 1}, {0x46, 1}, {0x47, 1}, {0x4A, 1}, {0x4B, 1}, {0x4C, 0}, {0x4D, 1},
    {0x52, 1}, {0x53, 0}, {0x54, 1}, {0x55, 1}, {0x56, 1}, {0x57, 8}, {0x5C, 2}, {0x61, 1}, {0x64, 1}, {0x65, 1},
    {0x66, 2}, {0x69, 0}, {0x6D, 0}, {0x6F, 0}, {0x70, 3}, {0x71, 0}, {0x72, 1}, {0x74, 1}, {0x75, 1}, {0x76, 0},
    {0x7A, 1}, {0x7B, 1},
    {0x26, 0, UserCharacters}, {0x28, 0, Function}, {0x2A, 0, ColumnImage}, {0x44, 0, NulTerminated},
    {0x63, 0, PaperSelect},
};

constexpr CommandRow kFsCommands[] = {
    {0x21, 1}, {0x26, 0}, {0x2B, 9}, {0x2D, 1}, {0x2E, 0}, {0x32, 34}, {0x3F, 2}, {0x43, 1}, {0x4C, 0}, {0x53, 2},
    {0x57, 1}, {0x62, 0}, {0x63, 0}, {0x70, 2}, {0x7A, 3},
    {0x28, 0, Function}, {0x61, 0, FsA}, {0x67, 0, FsG}, {0x68, 5, NulTerminated}, {0x71, 0, StoredImages},
    {0x7C, 0, FsPipe},
};

constexpr CommandRow kGsCommands[] = {
    {0x05, 0}, {0x0C, 0}, {0x21, 1}, {0x24, 2}, {0x2F, 1}, {0x3A, 0}, {0x3C, 0}, {0x41, 2}, {0x42, 1}, {0x45, 1},
    {0x48, 1}, {0x49, 1}, {0x4C, 2}, {0x4D, 1}, {0x50, 2}, {0x54, 1}, {0x57, 2}, {0x5C, 2}, {0x5E, 3}, {0x61, 1},
    {0x62, 1}, {0x63, 0}, {0x66, 1}, {0x67, 4}, {0x68, 1}, {0x6A, 1}, {0x72, 1}, {0x77, 1}, {0x7A, 3},
    {0x28, 0, Function}, {0x2A, 0, DownloadedImage}, {0x38, 0, LongFunction}, {0x43, 0, Counter},
    {0x51, 0, RasterImage}, {0x56, 0, Cut}, {0x6B, 0, BarCode}, {0x73, 0, GsS}, {0x76, 0, RasterImage},
};

constexpr CommandRow kUsCommands[] = {
    {0x01, 0}, {0x02, 0}, {0x03, 0}, {0x0A, 0}, {0x0D, 0}, {0x23, 2}, {0x24, 2}, {0x2B, 9}, {0x2C, 1}, {0x2E, 1},
    {0x3A, 0}, {0x3B, 1}, {0x40, 0}, {0x42, 0}, {0x43, 1}, {0x45, 1}, {0x54, 2}, {0x55, 0}, {0x58, 1}, {0x5E, 2},
    {0x72, 1}, {0x76, 1},
    {0x28, 0, Function},
};
// clang-format on

struct CommandTable {
  uint8_t prefix;
  std::span<const CommandRow> rows;
};

constexpr CommandTable kCommandTables[] = {
    {prefix::kDle, kDleCommands}, {prefix::kEsc, kEscCommands}, {prefix::kFs, kFsCommands},
    {prefix::kGs, kGsCommands},   {prefix::kUs, kUsCommands},
};

}  // namespace

CommandTail FixedForm(const CommandSoFar& command) { return Data(command.fixedLength); }

const CommandRow* FindCommand(uint8_t prefix, uint8_t secondByte) {
  const auto* table = std::ranges::find(kCommandTables, prefix, &CommandTable::prefix);
  if (table == std::end(kCommandTables)) return nullptr;
  const auto row = std::ranges::find(table->rows, secondByte, &CommandRow::secondByte);
  return row == table->rows.end() ? nullptr : &*row;
}

}  // namespace ulvermon
