#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

namespace ulvermon {

// What a command means to the send engine.
enum class CommandKind : uint32_t {
  Plain = 0,
  WaitInsertion = 1,  // makes the printer wait for a sheet to be inserted
  PageMark = 2,       // the byte 0x17 standing as a command of its own
};

enum class AnalyzeResult : uint32_t {
  Complete = 0,      // the command ended here, or the whole buffer was data of a command measured earlier
  NoInput = 1,       // the buffer was empty
  Incomplete = 2,    // the command goes on in the next buffer
  Unrecognised = 3,  // the walk goes on after the consumed bytes
};

struct Analysis {
  AnalyzeResult result;
  CommandKind kind;
  size_t consumed;  // the next command starts this far into the buffer

  bool operator==(const Analysis&) const = default;
};

enum class LeadByteClass : uint32_t { Text = 0, Control = 1, Prefix = 2 };

struct CommandRow;
struct CommandTail;

// Walks print data one command at a time, so that a byte inside parameters or image data is never taken for a page
// mark. A command may be cut anywhere between two buffers. Allocates and copies nothing; one thread at a time.
class CCommandAnalyzer {
 public:
  // Examines the command that starts `buffer`, or continues the one in progress.
  Analysis Analyze(std::span<const uint8_t> buffer);

  // Forgets a half-read command.
  void Reset() { *this = CCommandAnalyzer(); }

  static LeadByteClass ClassifyLeadByte(uint8_t byte);

 private:
  enum class Phase { Idle, SecondByte, Parameters, UnitData, FinalData, Terminator };
  static constexpr size_t kMaxParameters = 8;

  // One function for each phase. It takes its bytes off the front of `rest` and answers once the command is over.
  std::optional<AnalyzeResult> Advance(std::span<const uint8_t>& rest);
  std::optional<AnalyzeResult> ReadLeadByte(std::span<const uint8_t>& rest);
  std::optional<AnalyzeResult> ReadSecondByte(std::span<const uint8_t>& rest);
  std::optional<AnalyzeResult> ReadParameter(std::span<const uint8_t>& rest);
  std::optional<AnalyzeResult> SkipData(std::span<const uint8_t>& rest);
  std::optional<AnalyzeResult> FindTerminator(std::span<const uint8_t>& rest);

  // What follows the parameters read so far, and the change to the phase that reads it.
  CommandTail Measure() const;
  std::optional<AnalyzeResult> Expect(const CommandTail& tail);

  Phase phase_ = Phase::Idle;
  CommandKind kind_ = CommandKind::Plain;
  uint8_t prefix_ = 0;
  const CommandRow* row_ = nullptr;
  std::array<uint8_t, kMaxParameters> parameters_{};
  size_t parameterCount_ = 0;
  uint32_t pending_ = 0;    // data bytes still to skip
  uint32_t unitsDone_ = 0;  // characters or images of a command that holds several
  uint8_t terminator_ = 0;
  uint32_t terminatorsLeft_ = 0;
};

}  // namespace ulvermon
