/*
 * Builds command bytes from the model database. StatusReportCommands walks a table of builder
 * methods and collects what they return; ClearCommand puts the model's guard behind a fixed
 * command.
 */
#include "prtmgr/printer_commands.h"

#include <optional>
#include <utility>

#include "modeldb/model_database.h"

namespace ulvermon {
namespace {

struct StatusReport {
  std::u16string_view name;
  std::optional<Bytes> (CModelDatabase::*build)() const;
};

// StatusReportCommands keeps the order of these rows, so moving one changes the sending order.
constexpr StatusReport kStatusReports[] = {
    {u"ASBCustom", &CModelDatabase::GetBitCustomizeCommand}, {u"ASB", &CModelDatabase::GetBaseASBCommand},
    {u"InkASB", &CModelDatabase::GetInkASBCommand},          {u"ExtASB", &CModelDatabase::GetExtASBCommand},
    {u"OL", &CModelDatabase::GetOfflineResponseCommand},     {u"Present", &CModelDatabase::GetPresenterASBCommand},
    {u"DLE20", &CModelDatabase::GetBatchASBCommand},
};

}  // namespace

// An empty guard leaves the command as it came; with a two-byte guard, ClearCommand's three bytes
// become five.
Bytes GuardedCommand(Bytes command, ByteView guard) {
  for (const uint8_t byte : guard) command.push_back(byte);
  return command;
}

Bytes ClearCommand(const CModelDatabase& model) { return GuardedCommand({0x10, 0x14, 0x08}, model.GetClearGuard()); }

std::vector<StatusReportCommand> StatusReportCommands(const CModelDatabase& model) {
  std::vector<StatusReportCommand> commands;
  for (const StatusReport& report : kStatusReports) {
    // A builder that returns nothing adds no entry.
    if (auto command = (model.*report.build)()) commands.push_back({report.name, std::move(*command)});
  }
  return commands;
}

}  // namespace ulvermon
