#include "platform/known_folders.h"

#include "sim/files.h"
#include "sim/sim.h"

namespace ulvermon::platform {

std::optional<std::u16string> CommonAppDataFolder() {
  const sim::Call call;
  ++sim::State<sim::Disk>().lookUps;
  return sim::State<sim::Disk>().commonAppData;
}

std::optional<std::u16string> ProgramFilesFolder() {
  const sim::Call call;
  ++sim::State<sim::Disk>().lookUps;
  return sim::State<sim::Disk>().programFiles;
}

}  // namespace ulvermon::platform
