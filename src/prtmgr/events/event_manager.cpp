#include "prtmgr/events/event_manager.h"

#include <utility>

#include "base/auto_status.h"
#include "base/power_report.h"
#include "base/scope_exit.h"
#include "platform/clock.h"
#include "ports/port_monitor.h"
#include "prtmgr/callback_registry.h"
#include "prtmgr/event_ids.h"
#include "prtmgr/port_context.h"
#include "prtmgr/send_receive.h"

namespace ulvermon {
namespace {

constexpr uint32_t kAcknowledgeLockMs = 100;
constexpr uint32_t kAcknowledgeMs = 5000;
constexpr uint32_t kAcknowledgeRetryMs = 50;

}  // namespace

CEventManager::CEventManager(CPortContext& context, CSendEvent& sendEngine)
    : context_(context),
      sendEngine_(sendEngine),
      parser_(ring_, *this),
      assembler_([this](uint32_t eventId, CEventData data) { PostEvent(eventId, std::move(data)); }),
      queue_("EventQueueThread", [this](uint32_t eventId, ByteView data) { Deliver(eventId, data); }) {}

CEventManager::~CEventManager() { Stop(); }

bool CEventManager::Start() {
  ring_.Open();
  if (!queue_.Start()) return false;
  if (!parseThread_.Running() && !parseThread_.Start("ResponseDataParse", [this] { parser_.ResponseDataParse(); })) {
    return false;
  }
  context_.Port().SetReadCallback([this](ByteView bytes) { OnPortData(bytes); });
  listening_ = true;
  return true;
}

void CEventManager::Stop() {
  if (std::exchange(listening_, false)) context_.Port().SetReadCallback(nullptr);
  ring_.Close();
  parseThread_.Stop();
  queue_.Stop();
  assembler_.Discard();
}

void CEventManager::PostEvent(uint32_t eventId, CEventData data) {
  const std::optional<AutoStatus> status = eventId == PHE_DATA_ASB ? AutoStatus::Decode(data) : std::nullopt;
  if (status) {
    if (const auto corrected = context_.GetModelInfo().GetBitCustomizeReverseBit(status->Word())) {
      data = ToBytes(ImageOf(*corrected));
    }
  }
  queue_.Post(eventId, std::move(data));
}

void CEventManager::OnStateEvent(uint32_t eventId, ByteView data) {
  if (eventId == PHE_PORT_POWER && power_report::Says(data, PowerState::PowerOff)) FlushRing();
  if (eventId == PHE_ID_DEVICE_STATE) assembler_.OnEvent(eventId, data);
}

void CEventManager::OnPortData(ByteView bytes) {
  queue_.Pass(event_id::kPortData, ToBytes(bytes));
  ring_.Write(bytes);
}

void CEventManager::Deliver(uint32_t eventId, ByteView data) {
  context_.Registry().Notify(eventId, data, context_.HandleNumber());
  assembler_.OnEvent(eventId, data);
}

void CEventManager::SendByte(uint8_t byte) {
  if (PortLock(context_.GetLockHolder(), kAcknowledgeLockMs) != 0) return;
  ScopeExit unlock([this] { PortUnlock(context_.GetLockHolder()); });

  const Deadline deadline = platform::DeadlineIn(kAcknowledgeMs);
  while (const uint32_t left = deadline.Remaining(platform::Ticks())) {
    if (TrySendByte(byte, left)) return;
    if (platform::WaitAny({&parseThread_.StopSignal(), &context_.Closing()}, kAcknowledgeRetryMs)) return;
  }

  const auto exchange = context_.Port().BeginExchange();
  TrySendByte(byte, kAcknowledgeMs);
}

bool CEventManager::TrySendByte(uint8_t byte, uint32_t timeoutMs) {
  const SendRequest request{.data = ImageOf(byte), .timeoutMs = timeoutMs, .stop = &parseThread_.StopSignal()};
  // While a job is open the byte waits to go between its pages, so this thread is never kept from the answer that
  // ends the job. It is refused only while the last job ends, and goes out on its own once the engine is idle.
  return PrtMgrSendReceive(context_, sendEngine_, request).result == prtmgr_result::kOk;
}

}  // namespace ulvermon
