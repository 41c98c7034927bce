// Any model data file loads or is refused, and whatever is built from it is a well-formed command.

#include <cstdlib>

#include "base/bytes.h"
#include "fakes/sample_model.h"
#include "modeldb/model_database.h"

namespace ulvermon {
namespace {

void Require(bool condition) {
  if (!condition) std::abort();
}

void LoadAndAsk(std::string_view text) {
  fakes::InstallModelText(text);
  CModelDatabase model;
  const bool loaded = model.Load(1);
  Require(loaded == model.HasDevice());
  Require(model.GetModelName().value_or(u"").size() <= DatSectionTree::kMaxWordLength);
  if (const auto command = model.GetBitCustomizeCommand()) {
    Require(loaded && ReadLittleEndian<uint16_t>(*command, 3) == command->size() - 5);
  }
  Require(!model.GetCustomizeValueCommand(0));
  model.GetModelID();
  model.GetRealTimeCancelCommand();
  model.GetBitCustomizeReverseBit(0x12345678);
  model.GetClearGuard();
}

}  // namespace
}  // namespace ulvermon

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace ulvermon;
  const std::string_view input = AsChars({data, size});
  LoadAndAsk(input);

  // Chance seldom spells a device, so the input also stands in for each value that has a syntax of its own.
  if (input.find_first_of("\">") != std::string_view::npos) return 0;
  LoadAndAsk(fakes::SampleModelText({{"GuardBytes", "Clear", input},
                                     {"BitCustomizeReverseBit", "Value", input},
                                     {"BitCustomize", "Value", input},
                                     {"RealTimeCancel", "Value", input},
                                     {"GetInfo", "CustomizeValue", input},
                                     {"Device", "ModelName", input}}));
  return 0;
}
