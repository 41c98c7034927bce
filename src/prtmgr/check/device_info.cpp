#include "prtmgr/check/device_info.h"

#include "base/text.h"
#include "prtmgr/check/check_channel.h"
#include "prtmgr/event_ids.h"
#include "prtmgr/printer_commands.h"

namespace ulvermon {
namespace {

constexpr uint32_t kCustomizeValueAnswer = 0x50067;

void ReadTypeInformation(const CheckChannel& channel) {
  const auto request = channel.Model().GetTypeInfoCommand();
  if (!request) return;
  channel.Log(u"--,%X,,GetDeviceInfo,Check,GetType");
  const Bytes answer = channel.Ask(*request, event_id::kInfoAnswer);
  if (answer.size() >= 2) channel.Properties().SetDataProperty(port_property::kTypeInformation, Slice(answer, 1));
}

void ReadType112(const CheckChannel& channel) {
  const auto request = channel.Model().GetType112Command();
  if (!request) return;
  channel.Log(u"--,%X,,GetDeviceInfo,Check,GetType112");
  const Bytes answer = channel.Ask(*request, event_id::kNameAnswer);
  channel.Properties().SetStringProperty(port_property::kDeviceSpecific112, TextFromBytes(answer));
}

void ReadFontInformation(const CheckChannel& channel) {
  const auto request = channel.Model().GetMultiFontCommand();
  if (!request) return;
  channel.Log(u"--,%X,,GetDeviceInfo,Check,GetMulti");
  const Bytes answer = channel.Ask(*request, event_id::kNameAnswer);
  if (!answer.empty()) channel.Properties().SetStringProperty(port_property::kFontInformation, TextFromBytes(answer));
}

// The answer is two numbers: the item and its value.
void ReadCustomizeValue(const CheckChannel& channel, uint8_t item, std::u16string_view key) {
  const auto request = channel.Model().GetCustomizeValueCommand(item);
  if (!request) return;
  channel.Log(u"--,%X,,GetDeviceInfo,Check,GetCustom%d", item);
  const Bytes answer = channel.Ask(*request, kCustomizeValueAnswer);
  if (answer.size() != 2 * sizeof(uint32_t) || ReadLittleEndian<uint32_t>(answer) != item) return;
  channel.Properties().SetNumberProperty(key, ReadLittleEndian<uint32_t>(answer, sizeof(uint32_t)).value_or(0));
}

// A printer without the feature ignores the question, so a second one that every printer answers follows it.
void ReadDeflateSupport(const CheckChannel& channel) {
  const auto request = channel.Model().GetDeflateSupportCommand();
  if (!request) return;
  channel.Log(u"--,%X,,GetDeviceInfo,Check,GetDeflateSupport");
  uint8_t support = 0;
  platform::Event finished;
  const auto onDeflateReply = [&](uint32_t eventId, ByteView data) {
    if (eventId == event_id::kInfoAnswer) {
      support = ByteAt(data, 1);
    } else {
      finished.Set();
    }
  };
  {
    const auto listening = channel.Listen({event_id::kInfoAnswer, event_id::kByteAnswer}, onDeflateReply);
    channel.Send(*request);
    if (!channel.Await(finished, CheckChannel::kCommandMs)) return;
  }
  channel.Properties().SetNumberProperty(port_property::kDeflateSupport, support);
}

void ReadResolution(const CheckChannel& channel) {
  const auto request = channel.Model().GetResolutionCommand();
  if (!request) return;
  const Bytes answer = channel.Ask(*request, event_id::kInfoAnswer);
  if (answer.size() >= 2) channel.Properties().SetNumberProperty(port_property::kResolution, answer[1]);
}

}  // namespace

void GetDeviceInfo(const CheckChannel& channel) {
  ReadTypeInformation(channel);
  ReadType112(channel);
  ReadFontInformation(channel);
  ReadCustomizeValue(channel, CModelDatabase::kColumnModeItem, port_property::kColumnMode);
  ReadCustomizeValue(channel, CModelDatabase::kOfflineCommandExecuteItem, port_property::kOfflineCommandExecute);
  ReadDeflateSupport(channel);
  ReadResolution(channel);
}

void EnableASB(const CheckChannel& channel) {
  for (const auto& [name, command] : StatusReportCommands(channel.Model())) {
    channel.Log(u"--,%X,,EnableASB,Check,Enable %s", name);
    channel.Send(command);
  }
}

}  // namespace ulvermon
