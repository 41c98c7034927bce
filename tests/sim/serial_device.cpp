/*
 * Plays serial devices from line records kept in the world's state. Opening a path follows its DOS
 * name to a target and the target to a line, and the device then works on that line by reference.
 * Reads and writes loop: they look at the line afresh, try to move bytes to or from the far end,
 * and wait for the wire until bytes move, the total time-out passes or the caller cancels. A
 * broken line fails them on their next look.
 */
#include "sim/serial_device.h"

#include <utility>

#include "base/error_codes.h"
#include "base/format.h"
#include "base/text.h"
#include "sim/dos_device.h"
#include "sim/transfer.h"

namespace ulvermon::sim {
namespace {

struct SerialLines {
  // A map keeps its elements in place, so references to a line stay valid while others are added.
  std::map<std::u16string, SerialLine> byTarget;
};

// Only the first target of a name counts. Right after AddSerialLine that is the spooler's pipe,
// which is no line, so the name leads to its line only once the line's own target stands first.
SerialLine* FindLine(const std::u16string& path) {
  constexpr std::u16string_view kPrefix = u"\\\\.\\";
  if (!path.starts_with(kPrefix)) return nullptr;
  const auto& targets = State<DosDevices>().targets;
  const auto name = targets.find(path.substr(kPrefix.size()));
  if (name == targets.end()) return nullptr;
  auto& lines = State<SerialLines>().byTarget;
  const auto line = lines.find(name->second.front());
  return line == lines.end() ? nullptr : &line->second;
}

bool HeldByXoff(const SerialLine& line) { return line.state.xonXoffFlow && line.xoff; }

// A low DSR or CTS holds bytes back only if the host turned on the matching flow control.
bool MaySend(const SerialLine& line) {
  return !HeldByXoff(line) && (line.dsr || !line.state.dsrFlow) && (line.cts || !line.state.ctsFlow);
}

// A total time-out of 0 is none.
Deadline TotalTimeout(uint32_t constant, uint32_t perByte, size_t size) {
  // For example, a constant of 100 and 2 per byte give 300 ms for 100 bytes.
  const auto ms = static_cast<uint32_t>(constant + perByte * size);
  return platform::DeadlineIn(ms == 0 ? kInfinite : ms);
}

}  // namespace

SerialLine& AddSerialLine(const std::u16string& dosName, fakes::Wire* farEnd) {
  Unwatched unwatched;
  auto& lines = State<SerialLines>().byTarget;
  // The size is taken before the line is added, so the first is \Device\Serial0 and the second
  // \Device\Serial1.
  const std::u16string target = Format(u"\\Device\\Serial%d", lines.size());
  State<DosDevices>().targets[dosName] = {u"\\Device\\NamedPipe\\Spooler\\" + dosName, target};
  return lines[target] = {.farEnd = farEnd};
}

}  // namespace ulvermon::sim

namespace ulvermon::platform {

// Reads only the first and fifth fields: "9600,n,8,1,x" gives 9600 baud with XON/XOFF, and
// "9600,n,8,1" turns all flow control off. "9600,n,8" is refused, and `state` stays as it was.
bool ParseSerialSettings(const std::u16string& text, SerialState& state) {
  constexpr size_t kFieldsBeforeFlow = 4;
  const auto fields = Split(text, u',');
  if (fields.size() < kFieldsBeforeFlow || ParseInt(fields[0]).length == 0) return false;
  const std::u16string_view flow = fields.size() > kFieldsBeforeFlow ? fields[kFieldsBeforeFlow] : u"";
  state.baudRate = static_cast<uint32_t>(ParseInt(fields[0]).value);
  state.xonXoffFlow = EqualsIgnoreCase(flow, u"x");
  state.dsrFlow = state.ctsFlow = EqualsIgnoreCase(flow, u"p");
  return true;
}

// The world owns the line, and the device's destructor still writes to it, so a device must end
// before its world does.
struct SerialDevice::Native {
  sim::SerialLine& line;
};

std::unique_ptr<SerialDevice> SerialDevice::Open(const std::u16string& path) {
  sim::Call call;
  sim::SerialLine* line = sim::FindLine(path);
  // The exchange comes last, so a failed open of a broken line does not mark it open. A line has
  // one device at a time: a second open finds the mark set and fails.
  if (!line || line->broken || std::exchange(line->open, true)) return nullptr;
  return std::unique_ptr<SerialDevice>(new SerialDevice(std::make_unique<Native>(Native{*line})));
}

SerialDevice::SerialDevice(std::unique_ptr<Native> native) : native_(std::move(native)) {}

SerialDevice::~SerialDevice() {
  sim::Call call;
  native_->line.open = false;
}

std::optional<SerialState> SerialDevice::State() const {
  sim::Call call;
  if (native_->line.broken) return std::nullopt;
  return native_->line.state;
}

bool SerialDevice::SetState(const SerialState& state) {
  sim::Call call;
  if (native_->line.broken) return false;
  native_->line.state = state;
  ++native_->line.stateChanges;
  return true;
}

bool SerialDevice::SetTimeouts(const CommTimeouts& timeouts) {
  sim::Call call;
  if (native_->line.broken) return false;
  native_->line.timeouts = timeouts;
  return true;
}

void SerialDevice::MarkEndOfFile() { sim::Call call; }

std::optional<uint32_t> SerialDevice::ModemStatus() const {
  sim::Call call;
  const sim::SerialLine& line = native_->line;
  if (line.broken) return std::nullopt;
  return (line.dsr ? modem_status::kDsr : 0) | (line.cts ? modem_status::kCts : 0);
}

std::optional<bool> SerialDevice::ClearErrors() {
  sim::Call call;
  if (native_->line.broken) return std::nullopt;
  return sim::HeldByXoff(native_->line);
}

Transfer SerialDevice::Write(ByteView data, CancelSignals cancel) {
  const auto look = [this] { return sim::AsCall([this] { return native_->line; }); };
  // Read once, so time-outs set during a write do not change its deadline.
  const CommTimeouts timeouts = look().timeouts;
  const Deadline deadline = sim::TotalTimeout(timeouts.writeTotalConstant, timeouts.writeTotalMultiplier, data.size());
  for (uint32_t count = 0;;) {
    const sim::SerialLine line = look();
    if (line.broken) return {Transfer::End::Failed, count, error::kGenFailure};
    const ByteView rest = Slice(data, count);
    // The far end may take only a part: if it takes 4 of 10 bytes, the next pass offers the other
    // 6. While flow control holds the line, nothing is offered.
    if (sim::MaySend(line)) count += static_cast<uint32_t>(line.farEnd ? line.farEnd->Receive(rest) : rest.size());
    if (count == data.size()) return {Transfer::End::Done, count};
    const sim::Pending next = sim::AwaitWire("serial write", deadline, cancel);
    // A time-out counts as Done, so the caller must compare the count with the size to notice a
    // short write.
    if (next == sim::Pending::TimedOut) return {Transfer::End::Done, count};
    if (next == sim::Pending::Cancelled) return {Transfer::End::GivenUp, count, sim::kOperationAborted};
  }
}

Transfer SerialDevice::Read(MutableByteView buffer, CancelSignals cancel) {
  const auto look = [this] { return sim::AsCall([this] { return native_->line; }); };
  const CommTimeouts timeouts = look().timeouts;
  const Deadline deadline = sim::TotalTimeout(timeouts.readTotalConstant, timeouts.readTotalMultiplier, buffer.size());
  for (;;) {
    const sim::SerialLine line = look();
    if (line.broken) return {Transfer::End::Failed, 0, error::kGenFailure};
    const Bytes sent = line.farEnd ? line.farEnd->Transmit(buffer.size()) : Bytes{};
    // The first bytes to come end the read, even if they do not fill the buffer.
    if (!sent.empty()) return {Transfer::End::Done, static_cast<uint32_t>(CopyBytes(buffer, sent))};
    const sim::Pending next = sim::AwaitWire("serial read", deadline, cancel);
    if (next == sim::Pending::TimedOut) return {};
    if (next == sim::Pending::Cancelled) return {Transfer::End::GivenUp, 0, sim::kOperationAborted};
  }
}

bool IsCommHandle(Handle handle) {
  sim::Call call;
  return sim::State<sim::CommHandles>().timeouts.contains(handle);
}

bool SetCommHandleTimeouts(Handle handle, const CommTimeouts& timeouts) {
  sim::Call call;
  auto& handles = sim::State<sim::CommHandles>().timeouts;
  // Checked first, because the assignment below would otherwise turn an unknown handle into a
  // serial one.
  if (!handles.contains(handle)) return false;
  handles[handle] = timeouts;
  return true;
}

}  // namespace ulvermon::platform
