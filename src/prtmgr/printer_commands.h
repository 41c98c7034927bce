#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "base/bytes.h"

// The commands that both the device check and the send engine give.
namespace ulvermon {

class CModelDatabase;

inline constexpr uint8_t kSelectPrinterCommand[] = {0x1B, 0x3D, 0x01};
inline constexpr uint8_t kModelIdRequest[] = {0x1D, 0x49, 0x01};

// The answer to kModelIdRequest of a printer whose model number does not fit a byte and must be asked for as text.
constexpr uint8_t kModelIdIsText = 1;

// A command that the printer obeys only when the model's guard bytes follow it.
Bytes GuardedCommand(Bytes command, ByteView guard);

// Makes the printer drop whatever it has received and not yet printed.
Bytes ClearCommand(const CModelDatabase& model);

struct StatusReportCommand {
  std::u16string_view name;  // for the log
  Bytes command;
};

// The commands that switch on the automatic status reports of this model, in sending order.
std::vector<StatusReportCommand> StatusReportCommands(const CModelDatabase& model);

}  // namespace ulvermon
