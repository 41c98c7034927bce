#include "netio/port_state_store.h"

#include <utility>

#include "netio/port_event_sink.h"

namespace ulvermon::netio {
namespace {

enum class Accepts { OnlyForced, ZeroOrOne, Anything };

constexpr std::array<Accepts, kPortStateCount> kAccepts = {
    Accepts::OnlyForced,  // PORT_STATE_LOCK
    Accepts::ZeroOrOne,   // PORT_STATE_SEND_MODE
    Accepts::ZeroOrOne,   // PORT_STATE_RECEIVE_PAUSED
    Accepts::ZeroOrOne,   // PORT_STATE_STATUS_PAUSED
    Accepts::OnlyForced,  // PORT_STATE_DEVICE_STATUS
    Accepts::Anything,    // PORT_STATE_UNSENT
};

constexpr auto kInitialValues = [] {
  std::array<uint32_t, kPortStateCount> values{};
  values[PORT_STATE_DEVICE_STATUS] = kStatusPoweredOff;
  return values;
}();

}  // namespace

CPortStateStore::CPortStateStore() : values_(kInitialValues) {}

Result CPortStateStore::SetValue(uint32_t kind, uint32_t key, uint64_t value, bool force) {
  platform::Locked locked(lock_);
  for (const auto& handler : handlers_) {
    if (const Result result = handler->SetValue(kind, key, value, force); result != Result::NotHandled) return result;
  }
  if (key >= kPortStateCount) return Result::NotSupported;
  if (kAccepts[key] == Accepts::OnlyForced && !force) return Result::ReadOnly;
  if (kAccepts[key] == Accepts::ZeroOrOne && value > 1) return Result::InvalidArgument;
  values_[key] = static_cast<uint32_t>(value);
  return Result::Success;
}

Result CPortStateStore::GetValue(uint32_t kind, uint32_t key, uint64_t* out, bool force) {
  if (!out) return Result::Failure;
  platform::Locked locked(lock_);
  for (const auto& handler : handlers_) {
    uint64_t value = 0;
    const Result result = handler->GetValue(kind, key, value, force);
    if (result == Result::NotHandled) continue;
    *out = value;
    return result;
  }
  if (key >= kPortStateCount) return Result::NotSupported;
  *out = values_[key];
  return Result::Success;
}

bool CPortStateStore::CompareValue(uint32_t kind, uint32_t key, uint64_t value) {
  uint64_t stored = 0;
  return GetValue(kind, key, &stored, true) == Result::Success && stored == value;
}

uint32_t CPortStateStore::DeviceStatus() {
  uint64_t status = 0;
  const bool read = GetValue(kKindPort, PORT_STATE_DEVICE_STATUS, &status, true) == Result::Success;
  return read ? static_cast<uint32_t>(status) : kStatusPoweredOff;
}

void CPortStateStore::AddHandler(std::unique_ptr<CPortStateHandler> handler) {
  platform::Locked locked(lock_);
  handlers_.push_back(std::move(handler));
}

void CPortStateStore::Clear() {
  platform::Locked locked(lock_);
  handlers_.clear();
  values_ = kInitialValues;
}

}  // namespace ulvermon::netio
