#include "prtmgr/check/offline_check.h"

#include <array>

#include "base/power_report.h"
#include "base/text.h"
#include "prtmgr/check/check_channel.h"
#include "prtmgr/event_ids.h"
#include "prtmgr/events/status_event_manager.h"
#include "prtmgr/printer_commands.h"

namespace ulvermon {
namespace {

constexpr uint8_t kOfflineRequest[] = {0x10, 0x04, 0x01, 0x10, 0x14, 0x07, 0x01};
constexpr uint8_t kOfflineModelRequest[] = {0x10, 0x14, 0x12, 0x00, 0x00};
constexpr uint8_t kOfflineNameRequest[] = {0x10, 0x14, 0x12, 0x00, 0x03};
constexpr size_t kOfflineNameSize = 520;
constexpr size_t kRecoveryZeros = 65536;

struct StatusRequest {
  std::array<uint8_t, 4> command;
  bool warrantsRetry = false;
};

// In the order of the bytes of PHE_ID_OFFLINE_STATE.
constexpr StatusRequest kStatusRequests[kOfflineStateSize] = {
    {{0x10, 0x04, 0x01, 0x00}}, {{0x10, 0x04, 0x02, 0x00}},       {{0x10, 0x04, 0x03, 0x00}},
    {{0x10, 0x04, 0x04, 0x00}}, {{0x10, 0x04, 0x05, 0x00}},       {{0x10, 0x04, 0x06, 0x00}},
    {{0x10, 0x04, 0x00, 0x01}}, {{0x10, 0x04, 0x00, 0x02}, true}, {{0x10, 0x04, 0x07, 0x01}, true},
    {{0x10, 0x04, 0x07, 0x02}}, {{0x10, 0x04, 0x08, 0x01}},       {{0x10, 0x04, 0x08, 0x02}},
    {{0x10, 0x04, 0x08, 0x03}},
};

// The answer is a list of key and value bytes.
uint8_t ModelNumberIn(ByteView pairs) {
  uint8_t number = 0;
  for (size_t i = 0; i + 1 < pairs.size(); i += 2) {
    if (pairs[i] == '1') number = pairs[i + 1];
  }
  return number;
}

}  // namespace

bool OfflineCheck::CheckOffline() {
  const auto exchange = channel_.BeginExchange();
  channel_.Log(u"--,%X,,CheckOffline,Check,Offline");
  if (!WakePrinter()) return false;
  if (channel_.Power() != PowerState::Offline) return true;

  reports_.offline();
  ReadOfflineIdentity();
  GetOfflineState();
  if (const auto batchStatus = channel_.Model().GetBatchASBCommand()) {
    channel_.Log(u"--,%X,,CheckOffline,Check,Enable DLE20");
    channel_.Send(*batchStatus, CheckChannel::kRealTimeMs);
  }
  return true;
}

bool OfflineCheck::AfterCare() {
  const auto exchange = channel_.BeginExchange();
  bool cancelled = true;
  if (const auto cancel = channel_.Model().GetRealTimeCancelCommand()) {
    channel_.Log(u"--,%X,,AfterCare,Check,Cancel");
    cancelled = channel_.Send(*cancel);
  }
  channel_.Log(u"--,%X,,AfterCare,Check,Clear");
  const bool cleared = channel_.Send(ClearCommand(channel_.Model()));
  if (!cancelled || !cleared) return false;
  GetOfflineState();
  return true;
}

bool OfflineCheck::WakePrinter() {
  platform::Event answered;
  const auto listening = channel_.Listen({event_id::kRealTimeStatus, PHE_DATA_ASB}, [&](uint32_t, ByteView) {
    WriteLog(kLogDetail, u"--,,,WaitOfflineCheck,Check,OfflineCheckOK");
    answered.Set();
  });
  while (channel_.IsPowered()) {
    if (channel_.Power() == PowerState::Ready && channel_.IsSerial()) {
      channel_.Log(u"--,%X,,CheckOffline,Check,Select");
      channel_.Send(kSelectPrinterCommand);
    }
    if (!channel_.Send(kOfflineRequest)) {
      requestUnsent_ = channel_.IsPowered();
      return false;
    }
    if (channel_.Await(answered, CheckChannel::kCommandMs)) return true;
    // The printer may be taking the request for the data of a command that was cut short. Zeros use that up.
    channel_.Log(u"--,%X,,CheckOffline,Check,Null Recover");
    channel_.Send(Bytes(kRecoveryZeros));
  }
  return false;
}

void OfflineCheck::ReadOfflineIdentity() const {
  const Bytes pairs =
      channel_.Ask(kOfflineModelRequest, event_id::kOfflineModel, CheckChannel::kReplySize, CheckChannel::kRealTimeMs);
  if (pairs.size() < 2) return;
  const Bytes name =
      channel_.Ask(kOfflineNameRequest, event_id::kOfflineName, kOfflineNameSize, CheckChannel::kRealTimeMs);
  if (!name.empty()) channel_.Model().Load(ModelNumberIn(pairs), TextFromBytes(Slice(name, sizeof(char16_t))));
}

void OfflineCheck::GetOfflineState() {
  channel_.Log(u"--,%X,,GetOfflineState,Check,GetOfflineState");
  std::array<uint8_t, kOfflineStateSize> state{};
  {
    const auto listening = channel_.Listen({PHE_PORT_POWER}, [this](uint32_t, ByteView data) { RecoverACError(data); });
    for (size_t slot = 0; slot < state.size(); ++slot) {
      const StatusRequest& request = kStatusRequests[slot];
      const Bytes answer = channel_.Ask(request.command, event_id::kRealTimeStatus, 1, CheckChannel::kRealTimeMs);
      state[slot] = ByteAt(answer, 0);
      answeredStatus_ |= request.warrantsRetry && !answer.empty();
    }
  }
  statusEvents_.PostEvent(PHE_ID_OFFLINE_STATE, state);
}

void OfflineCheck::RecoverACError(ByteView powerState) const {
  if (!power_report::Says(powerState, PowerState::Ready)) return;
  WriteLog(kLogDetail, u"--,,,RecoverACError,Prepare Device Using,Recover AC Error");
  reports_.powerRestored();
}

}  // namespace ulvermon
