#include "prtmgr/check/device_setting.h"

#include <utility>

#include "base/power_report.h"
#include "prtmgr/check/check_channel.h"
#include "prtmgr/event_ids.h"
#include "prtmgr/printer_commands.h"

namespace ulvermon {
namespace {

constexpr uint32_t kRestartMs = 20000;

// Sends the command that ends a change of settings, and waits for the printer to come back.
void Restart(const CheckChannel& channel, ByteView command) {
  platform::Event poweredOn;
  const auto signalPowerOn = channel.Listen({PHE_PORT_POWER}, [&](uint32_t, ByteView state) {
    if (power_report::Says(state, PowerState::Ready)) poweredOn.Set();
  });
  if (channel.Send(command)) channel.Await(poweredOn, kRestartMs);
}

// ---- The factory record ----

constexpr uint32_t kFactoryDataAnswer = 0x50063;
constexpr size_t kFactoryDataHeaderSize = 3;
constexpr size_t kMaxFactoryRecordSize = 80;
constexpr uint8_t kFactoryNoticeBits = 0x42;
constexpr uint8_t kFactoryReadRequest[] = {0x1D, 0x28, 0x43, 0x05, 0x00, 0x00, 0x02, 0x80, 0x23, 0x34};

Bytes FactoryOpenCommand(const CModelDatabase& model, uint8_t modelNumber) {
  return {0x1C, 0x7C, 0x7F, modelNumber, 0x01, model.GetFactoryOpenGuard()[0], 0x80, 0x00, 0x00};
}

Bytes FactoryCloseCommand(const CModelDatabase& model, uint8_t modelNumber) {
  return {0x1C, 0x7C, 0x7F, modelNumber, 0x02, model.GetFactoryCloseGuard()[0], 0x01, 0x00, 0x00};
}

Bytes FactoryWriteCommand(size_t recordSize) {
  constexpr size_t kAddressSize = 5;
  return {0x1D, 0x28, 0x43, static_cast<uint8_t>(kAddressSize + recordSize), 0x00, 0x00, 0x01, 0x80, 0x23, 0x34};
}

// The record and its terminator, from either form of answer. Nothing for a piece too short to be one.
std::optional<Bytes> OnSettingReply(uint32_t eventId, ByteView data) {
  if (eventId == kFactoryDataAnswer) {
    if (data.size() < kFactoryDataHeaderSize) return std::nullopt;
    return ToBytes(Slice(data, kFactoryDataHeaderSize));
  }
  // The parser widened each byte. A code page would not give back those from 0x80 up, and they are written back.
  Bytes record;
  for (size_t i = 0; i + 1 < data.size(); i += sizeof(char16_t)) record.push_back(data[i]);
  return record;
}

// Empty when there is none that could be written back whole.
Bytes ReadFactoryRecord(const CheckChannel& channel) {
  Bytes record;
  platform::Event answered;
  {
    const auto listening = channel.Listen({event_id::kNameAnswer, kFactoryDataAnswer}, [&](uint32_t id, ByteView data) {
      auto answer = OnSettingReply(id, data);
      if (!answer) return;
      record = std::move(*answer);
      answered.Set();
    });
    if (!channel.Send(kFactoryReadRequest) || !channel.Await(answered, CheckChannel::kCommandMs)) return {};
  }
  return record.size() <= kMaxFactoryRecordSize ? record : Bytes();
}

void WriteFactorySetting(const CheckChannel& channel) {
  const CModelDatabase& model = channel.Model();
  const uint8_t modelNumber = model.GetModelNumber();
  if (modelNumber == 0 || !channel.Send(FactoryOpenCommand(model, modelNumber))) return;

  if (Bytes record = ReadFactoryRecord(channel); !record.empty()) {
    record.pop_back();  // the terminator
    if (record.empty()) record.push_back(0);
    record[0] |= kFactoryNoticeBits;
    channel.Send(FactoryWriteCommand(record.size()));
    channel.Send(record);
  }
  Restart(channel, FactoryCloseCommand(model, modelNumber));
}

// ---- The memory switches ----

constexpr uint8_t kPowerOnNoticeSwitch = 1;
constexpr uint8_t kStatusNoticeSwitch = 8;
constexpr uint32_t kMemorySwitchAnswer = 0x50066 | event_id::kUndecoded;
constexpr size_t kLastBitPosition = 9;  // in that answer

struct WantedSwitches {
  bool powerOnNotice = false;
  bool statusNotice = false;
};

// A "2" leaves its bit as it is.
Bytes SetLastBitCommand(uint8_t memorySwitch) {
  return {0x1D, 0x28, 0x45, 0x0A, 0x00, 0x03, memorySwitch, '2', '2', '2', '2', '2', '2', '2', '1'};
}

bool LacksStatusNotice(const CheckChannel& channel) {
  uint32_t flags = 0;
  channel.Model().GetSetMSWFlags(flags);
  if ((flags & CModelDatabase::kMswStatusNotice) == 0) return false;
  constexpr uint8_t kRequest[] = {0x1D, 0x28, 0x45, 0x02, 0x00, 0x04, kStatusNoticeSwitch};
  const Bytes answer = channel.Ask(kRequest, kMemorySwitchAnswer);
  return !answer.empty() && ByteAt(answer, kLastBitPosition) != '1';
}

void WriteSetting(const CheckChannel& channel, WantedSwitches wanted) {
  const CModelDatabase& model = channel.Model();
  if (!channel.Send(GuardedCommand({0x1D, 0x28, 0x45, 0x03, 0x00, 0x01}, model.GetSettingModeEntryGuard()))) return;
  if (wanted.powerOnNotice) channel.Send(SetLastBitCommand(kPowerOnNoticeSwitch));
  if (wanted.statusNotice) channel.Send(SetLastBitCommand(kStatusNoticeSwitch));
  Restart(channel, GuardedCommand({0x1D, 0x28, 0x45, 0x04, 0x00, 0x02}, model.GetSettingModeExitGuard()));
}

}  // namespace

bool DeviceSetting(const CheckChannel& channel) {
  WantedSwitches wanted;
  if (const auto notice = channel.Model().GetPowerOnNoticeCommand()) {
    channel.Log(u"--,%X,,DeviceSetting,Check,PowerONNotice");
    const Bytes answer = channel.Ask(notice->command, notice->replyId);
    if (answer.empty()) return false;
    const bool noticeIsOff = ByteAt(answer, notice->replyPosition) == '0';
    if (noticeIsOff && notice->type == CModelDatabase::NoticeType::Factory) {
      channel.Log(u"--,%X,,DeviceSetting,Check,WriteFactory");
      WriteFactorySetting(channel);
    } else {
      wanted.powerOnNotice = noticeIsOff;
    }
  }
  wanted.statusNotice = LacksStatusNotice(channel);
  if (wanted.powerOnNotice || wanted.statusNotice) {
    channel.Log(u"--,%X,,DeviceSetting,Check,WriteMSW");
    WriteSetting(channel, wanted);
  }
  return true;
}

}  // namespace ulvermon
