#pragma once

#include <array>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>

// Puts a model data file beside the module on the simulated disk, where CModelDatabase::Load finds it:
//
//   fakes::InstallSampleModel();
//   fakes::InstallSampleModel({{"ProcessID", "Type", "1"}, {"EnableASB", "InkASB", std::nullopt}});
namespace ulvermon::fakes {

// What models/qx-k420.txt says, for a fake printer that wants to be that model. The model has every command, its
// power-on notice is a memory switch, its process id is of type 0, and paper end does not fail a job.
namespace sample_model {
inline constexpr uint8_t kModelId = 42;
inline constexpr std::u16string_view kName = u"QX-K420";  // its "id" too
inline constexpr std::array<uint8_t, 1> kFactoryOpenGuard{0x6B};
inline constexpr std::array<uint8_t, 1> kFactoryCloseGuard{0x39};
inline constexpr std::array<uint8_t, 2> kSettingModeEntryGuard{0x71, 0x37};
inline constexpr std::array<uint8_t, 3> kSettingModeExitGuard{0x7A, 0x34, 0x6D};
inline constexpr std::array<uint8_t, 7> kClearGuard{0x5A, 0x27, 0x63, 0x3C, 0x75, 0x2E, 0x59};
}  // namespace sample_model

// Gives a key of the sample model another value, or with no value removes it. The device's own attributes are the
// keys of the section "Device".
struct ModelChange {
  std::string_view section;
  std::string_view key;
  std::optional<std::string_view> value;
};

std::string SampleModelText(std::initializer_list<ModelChange> changes = {});

void InstallSampleModel(std::initializer_list<ModelChange> changes = {});
void InstallModelText(std::string_view text);
void RemoveModel();

}  // namespace ulvermon::fakes
