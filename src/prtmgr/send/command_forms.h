#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "prtmgr/send/command_analyzer.h"

// The shapes of the printer's commands: which exist, and how each one's length follows from its parameters.
namespace ulvermon {

// What follows the parameters read so far.
struct CommandTail {
  enum class Shape {
    Parameter,      // one more parameter byte
    Data,           // `length` bytes that end the command
    Unit,           // `length` bytes, then the parameters of the next unit in place of all but the first `kept`
    Terminated,     // bytes up to and including the `length`th `terminator`
    Unknown,        // the last parameter selects nothing we know
    UnknownBefore,  // the same, but that byte is read again as the start of a command
  };

  Shape shape;
  uint32_t length = 0;
  size_t kept = 0;
  uint8_t terminator = 0;
  CommandKind kind = CommandKind::Plain;
};

struct CommandSoFar {
  std::span<const uint8_t> parameters;
  uint32_t fixedLength;  // from the command's row
  uint32_t unitsDone;
};

CommandTail FixedForm(const CommandSoFar& command);

struct CommandRow {
  uint8_t secondByte;
  uint32_t length;
  CommandTail (*form)(const CommandSoFar&) = FixedForm;
};

// Null when the two bytes start no known command.
const CommandRow* FindCommand(uint8_t prefix, uint8_t secondByte);

namespace prefix {
constexpr uint8_t kDle = 0x10;
constexpr uint8_t kEsc = 0x1B;
constexpr uint8_t kFs = 0x1C;
constexpr uint8_t kGs = 0x1D;
constexpr uint8_t kUs = 0x1F;
}  // namespace prefix

}  // namespace ulvermon
