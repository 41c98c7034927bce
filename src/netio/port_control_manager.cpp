#include "netio/port_control_manager.h"

#include <algorithm>
#include <new>
#include <utility>

namespace ulvermon::netio {

CEthernetPort* CPortControlManager::CreateControl(IPortEventSink* sink) try {
  auto port = std::make_unique<CEthernetPort>(sink, *this);
  platform::Locked locked(lock_);
  return ports_.emplace_back(std::move(port)).get();
} catch (const std::bad_alloc&) {
  return nullptr;
}

bool CPortControlManager::DeleteControl(const CEthernetPort* port) {
  platform::Locked locked(lock_);
  return std::erase_if(ports_, [port](const auto& ours) { return ours.get() == port; }) > 0;
}

bool CPortControlManager::Owns(const CEthernetPort* port) {
  platform::Locked locked(lock_);
  return std::ranges::any_of(ports_, [port](const auto& ours) { return ours.get() == port; });
}

uint32_t CPortControlManager::GetCount() {
  platform::Locked locked(lock_);
  return static_cast<uint32_t>(ports_.size());
}

void CPortControlManager::NotifyPower(bool on) {
  platform::Locked locked(lock_);
  for (const auto& port : ports_) port->OnPowerEvent(on);
}

bool CPortControlManager::IsAddressInUse(std::u16string_view address) {
  platform::Locked locked(lock_);
  return std::ranges::any_of(ports_, [address](const auto& port) { return port->IsSameAddress(address); });
}

bool CPortControlManager::ClaimAddress(CEthernetPort& port, std::u16string_view address) {
  platform::Locked locked(lock_);
  return !IsAddressInUse(address) && port.AdoptAddress(address);
}

}  // namespace ulvermon::netio
