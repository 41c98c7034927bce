#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "modeldb/model_database_file.h"
#include "modeldb/section_tree.h"
#include "platform/lock.h"

namespace ulvermon {

// What the monitor knows about the printer model that it was installed for: the values of the model data file beside
// the module, and the printer commands that follow from them. docs/model-data.md describes every key.
//
// Each holder has its own object, which reads the file itself. Every lookup fails until a Load has succeeded. All
// operations may be called from any thread, also while another reloads; lock_ is a leaf, and a result is consistent
// for each key, not across keys.
class CModelDatabase {
 public:
  // The bytes of one printer command, in the order sent.
  using Command = std::vector<uint8_t>;

  // Where the printer keeps the switch for its power-on notice.
  enum class NoticeType : uint32_t { Factory = 1, MemorySwitch = 2 };

  // How to ask whether the power-on notice is on: the character at replyPosition of the reply replyId tells.
  struct PowerOnNoticeCommand {
    Command command;
    NoticeType type;
    uint32_t replyId;
    uint32_t replyPosition;
  };

  // The bits that GetSetMSWFlags sets.
  static constexpr uint32_t kMswBusyCondition = 0x2;
  static constexpr uint32_t kMswStatusNotice = 0x4;

  // The items of GetCustomizeValueCommand that the monitor reads.
  static constexpr uint8_t kColumnModeItem = 11;
  static constexpr uint8_t kOfflineCommandExecuteItem = 12;

  // Records the model number and id, reads the file anew and selects its device. False when no device qualifies, or
  // when the file cannot be read; in the second case the earlier selection stays.
  bool Load(uint8_t modelNumber, std::u16string_view id = {});

  bool HasDevice() const;
  // The number given to the last Load; 0 before the first.
  uint8_t GetModelNumber() const;

  // These three give nothing for an empty value. The id given to Load goes before the device's "id".
  std::optional<std::u16string> GetId() const;
  std::optional<std::u16string> GetModelName() const;
  std::optional<int32_t> GetModelID() const;

  // A key of the selected device; an empty value is a value.
  std::optional<std::u16string> GetValue(std::u16string_view section, std::u16string_view key) const;
  // The same read as a decimal number (0 without digits); nothing when the key is missing or empty.
  std::optional<int32_t> GetNumber(std::u16string_view section, std::u16string_view key) const;

  // Each builder gives nothing when the model does not have the command.
  std::optional<Command> GetTypeInfoCommand() const;
  std::optional<Command> GetType112Command() const;
  std::optional<Command> GetMultiFontCommand() const;
  std::optional<Command> GetDeflateSupportCommand() const;
  std::optional<Command> GetResolutionCommand() const;
  std::optional<Command> GetCustomizeValueCommand(uint8_t item) const;
  std::optional<Command> GetBaseASBCommand() const;
  std::optional<Command> GetInkASBCommand() const;
  std::optional<Command> GetExtASBCommand() const;
  std::optional<Command> GetOfflineResponseCommand() const;
  std::optional<Command> GetPresenterASBCommand() const;
  std::optional<Command> GetBatchASBCommand() const;
  std::optional<Command> GetRealTimeCancelCommand() const;
  std::optional<Command> GetBitCustomizeCommand() const;
  std::optional<PowerOnNoticeCommand> GetPowerOnNoticeCommand() const;

  // Adds the kMsw bits of the memory switches that the model wants set; true when it wants any.
  bool GetSetMSWFlags(uint32_t& flags) const;
  // Whether running out of paper fails the job instead of pausing it.
  bool IsPaperEndFail() const;
  // An automatic status with the model's bit copies applied. Nothing when the model's rule is malformed.
  std::optional<uint32_t> GetBitCustomizeReverseBit(uint32_t value) const;

  // The bytes that a printer demands inside its dangerous commands; zeros when the model names none.
  std::array<uint8_t, 1> GetFactoryOpenGuard() const;
  std::array<uint8_t, 1> GetFactoryCloseGuard() const;
  std::array<uint8_t, 2> GetSettingModeEntryGuard() const;
  std::array<uint8_t, 3> GetSettingModeExitGuard() const;
  std::array<uint8_t, 7> GetClearGuard() const;

  // The low four base-92 digits of a number as printable characters, most significant first.
  static std::array<uint8_t, 4> EncodeBase92(uint32_t number);

 private:
  const DatSectionTree::Element* SelectDevice() const;
  std::optional<std::u16string> GetDeviceAttribute(std::u16string_view name) const;
  bool IsOn(std::u16string_view section, std::u16string_view key) const;
  std::optional<Command> CommandIfOn(std::u16string_view section, std::u16string_view key, Command command) const;

  mutable platform::Lock lock_;  // guards everything below
  uint8_t modelNumber_ = 0;
  std::u16string id_;
  CModelDatabaseFile file_;
  DatSectionTree tree_;
  const DatSectionTree::Element* device_ = nullptr;  // points into tree_
};

}  // namespace ulvermon
