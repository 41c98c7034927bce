#include "fakes/receipt_printer.h"

#include <utility>

namespace ulvermon::fakes {
namespace {

using platform::Locked;
using namespace std::string_view_literals;

constexpr uint8_t kDle = 0x10, kEsc = 0x1B, kFs = 0x1C, kGs = 0x1D;
constexpr uint8_t kPieceAnswer = 0x81;
constexpr size_t kBlockHeader = 5;  // prefix, "(", function and a 16-bit length

constexpr std::string_view kSettingModeEntryGuard = "\x71\x37", kSettingModeExitGuard = "\x7A\x34\x6D",
                           kClearGuard = "\x5A\x27\x63\x3C\x75\x2E\x59";

// The first row whose start a command shares gives its length.
constexpr struct {
  std::string_view start;
  size_t length;
} kLengths[] = {
    {"\x10\x04\x00"sv, 4}, {"\x10\x04\x07", 4}, {"\x10\x04\x08", 4}, {"\x10\x14\x07", 4},
    {"\x10\x14\x08", 10},  {"\x10\x14\x12", 5}, {"\x10\x14\x14", 7}, {"\x1B\x40", 2},
    {"\x1B\x63", 4},       {"\x1C\x7C", 9},     {"\x1D\x56\x41", 4}, {"\x1D\x56\x42", 4},
};

// The length of the command that starts `bytes`, as far as they tell.
size_t CommandLength(ByteView bytes) {
  if (bytes[0] != kDle && bytes[0] != kEsc && bytes[0] != kFs && bytes[0] != kGs) return 1;
  if (ByteAt(bytes, 1) == '(') return kBlockHeader + ReadLittleEndian<uint16_t>(bytes, 3).value_or(0);
  for (const auto& [start, length] : kLengths) {
    if (AsChars(bytes).starts_with(start)) return length;
  }
  return 3;
}

}  // namespace

ReceiptPrinter::ReceiptPrinter(Traits traits) : traits_(std::move(traits)) {
  switches_[1] = switches_[8] = traits_.noticesOn ? "00000001" : "00000000";
}

size_t ReceiptPrinter::Receive(ByteView bytes) {
  Locked held(lock_);
  if (!powered_) return 0;
  Append(received_, bytes);
  for (uint8_t byte : bytes) {
    if (byte == kPieceAnswer && pieceUnanswered_ && partial_.empty()) {
      NextPiece();
      continue;
    }
    partial_.push_back(byte);
    if (partial_.size() >= CommandLength(partial_)) Accept(std::exchange(partial_, {}));
  }
  return bytes.size();
}

Bytes ReceiptPrinter::Transmit(size_t most) {
  Locked held(lock_);
  Bytes bytes = ToBytes(Slice(outgoing_, 0, most));
  outgoing_ = ToBytes(Slice(outgoing_, bytes.size()));
  return bytes;
}

void ReceiptPrinter::Accept(ByteView command) {
  if (command[0] == kDle) return ServeRealTime(command);
  if (command[0] == 0) return;
  Append(buffer_, command);
  Print();
}

void ReceiptPrinter::NextPiece() {
  if (pieces_.empty()) {
    pieceUnanswered_ = false;
    return Print();
  }
  Append(outgoing_, pieces_.back());
  pieces_.pop_back();
}

void ReceiptPrinter::ServeRealTime(ByteView command) {
  const std::string_view text = AsChars(command);
  if (text.starts_with("\x10\x04")) {
    uint8_t status = 0x12;
    if (command[2] == 1 && Offline()) status |= 0x08;
    if (command[2] == 2 && coverOpen_) status |= 0x04;
    if (command[2] == 4 && OutOfPaper()) status |= 0x60;
    outgoing_.push_back(status);
  } else if (text == "\x10\x14\x07\x01") {
    SendStatus();
  } else if (text.starts_with("\x10\x14\x08") && text.ends_with(kClearGuard)) {
    buffer_.clear();
    Reply("\x37\x25", "");
  } else if (text == "\x10\x14\x12\x00\x00"sv) {
    Reply("\x37\x4C", std::string{'1', static_cast<char>(traits_.modelNumber)});
  } else if (text == "\x10\x14\x12\x00\x03"sv) {
    Reply("\x37\x4D", "3" + traits_.modelName);
  }
}

void ReceiptPrinter::Print() {
  while (!buffer_.empty() && !Offline() && !stalled_ && !pieceUnanswered_) {
    const Bytes command = ToBytes(Slice(buffer_, 0, CommandLength(buffer_)));
    buffer_ = ToBytes(Slice(buffer_, command.size()));
    Execute(command);
  }
}

void ReceiptPrinter::Execute(ByteView command) {
  const std::string_view text = AsChars(command);
  if (command.size() == 1) {
    paper_ += text;
    if (paperLeft_ && --*paperLeft_ == 0) StatusChanged();
  } else if (text.starts_with("\x1D\x49")) {
    Identify(command[2]);
  } else if (text.starts_with("\x1D\x61")) {
    reportsStatus_ = command[2] != 0;
    StatusChanged();
  } else if (text == "\x1D\x6A\xFF") {
    Reply("\x35", "\x40\x40");
  } else if (text.starts_with("\x1C\x28\x65")) {
    Reply("\x39", "\x41\x40");
  } else if (text == "\x1D\x72\x01") {
    outgoing_.push_back(0);
  } else if (text.starts_with("\x1D\x28\x48\x06\x00\x30\x30"sv)) {
    Reply("\x37\x22", text.substr(7));
  } else if (text.starts_with("\x1D\x28\x45")) {
    ServeSetting(Slice(command, kBlockHeader));
  }
}

void ReceiptPrinter::Identify(uint8_t item) {
  switch (item) {
    case 0x01:
      return outgoing_.push_back(traits_.modelNumber);
    case 0x21:
      return Reply("=", "\x21\x42");
    case 0x43:
      return Reply("_", traits_.modelName);
    case 0x45:
      return Reply("_", traits_.fonts);
    case 0x60:
      return Reply("=", "\x60\x48");  // takes compressed images
    case 0x6E:
      return Reply("=", "\x6E\x42");  // the finer resolution
    case 0x70:
      return Reply("_", "K420-0001");
    case 0x71:
      return Reply("_", switches_[1].substr(7));
    default:
      return;
  }
}

void ReceiptPrinter::ServeSetting(ByteView parameters) {
  enum : uint8_t { kEnter = 1, kLeave = 2, kWriteSwitch = 3, kReadSwitch = 4, kReadValue = 6 };
  const uint8_t function = ByteAt(parameters, 0), number = ByteAt(parameters, 1);
  const std::string_view guard = AsChars(Slice(parameters, 1));
  if (function == kEnter && guard == kSettingModeEntryGuard) {
    settingMode_ = true;
    Reply("\x37\x20", "");
  } else if (function == kLeave && settingMode_ && guard == kSettingModeExitGuard) {
    ++restarts_;
    Boot();
  } else if (function == kWriteSwitch && settingMode_) {
    for (size_t bit = 0; char& value : switches_[number]) {
      const auto wanted = static_cast<char>(ByteAt(parameters, 2 + bit++));
      if (wanted != '2') value = wanted;
    }
  } else if (function == kReadSwitch) {
    Reply("\x37\x21", switches_[number]);
  } else if (function == kReadValue) {
    Reply("\x37\x27", std::to_string(number) + '\x1F' + (number == 11 ? '1' : '0'));
  }
}

void ReceiptPrinter::Boot() {
  reportsStatus_ = settingMode_ = pieceUnanswered_ = false;
  pieces_.clear();
  partial_.clear();
  buffer_.clear();
  outgoing_.clear();
  if (powered_ && switches_[1].back() == '1') Reply("\x3B\x31", "");
}

void ReceiptPrinter::SendStatus() {
  const auto first = static_cast<uint8_t>(0x14 | (Offline() ? 0x08 : 0) | (coverOpen_ ? 0x20 : 0));
  Append(outgoing_, Bytes{first, 0, static_cast<uint8_t>(OutOfPaper() ? 0x0C : 0), 0});
}

void ReceiptPrinter::StatusChanged() {
  if (reportsStatus_) SendStatus();
}

void ReceiptPrinter::Reply(std::string_view header, std::string_view text) {
  Append(outgoing_, AsBytes(header));
  Append(outgoing_, AsBytes(text));
  outgoing_.push_back(0);
}

void ReceiptPrinter::SetPower(bool on) {
  Locked held(lock_);
  if (std::exchange(powered_, on) != on) Boot();
}

void ReceiptPrinter::SetCoverOpen(bool open) {
  Locked held(lock_);
  coverOpen_ = open;
  StatusChanged();
  Print();
}

void ReceiptPrinter::SetStalled(bool stalled) {
  Locked held(lock_);
  stalled_ = stalled;
  Print();
}

void ReceiptPrinter::LoadPaper(std::optional<size_t> characters) {
  Locked held(lock_);
  const bool wasOut = OutOfPaper();
  paperLeft_ = characters;
  if (wasOut != OutOfPaper()) StatusChanged();
  Print();
}

void ReceiptPrinter::Blurt(ByteView bytes) {
  Locked held(lock_);
  Append(outgoing_, bytes);
}

void ReceiptPrinter::HandOver(std::vector<Bytes> pieces) {
  Locked held(lock_);
  pieces_.assign(pieces.rbegin(), pieces.rend());
  pieceUnanswered_ = true;
  NextPiece();
}

bool ReceiptPrinter::HandingOver() const {
  Locked held(lock_);
  return pieceUnanswered_;
}

std::string ReceiptPrinter::Paper() const {
  Locked held(lock_);
  return paper_;
}

Bytes ReceiptPrinter::Received() const {
  Locked held(lock_);
  return received_;
}

std::string ReceiptPrinter::MemorySwitch(uint8_t number) const {
  Locked held(lock_);
  return switches_.at(number);
}

int ReceiptPrinter::Restarts() const {
  Locked held(lock_);
  return restarts_;
}

bool ReceiptPrinter::ReportsStatus() const {
  Locked held(lock_);
  return reportsStatus_;
}

}  // namespace ulvermon::fakes
