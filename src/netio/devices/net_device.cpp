#include "netio/devices/net_device.h"

#include "base/scope_exit.h"
#include "netio/log_wrapper.h"

namespace ulvermon::netio {
namespace {

constexpr uint32_t kReceiveInterval = 10;

constexpr platform::Ipv4Address kLoopbackNetwork{127, 0, 0, 0};
constexpr platform::Ipv4Address kLoopbackBroadcast{127, 255, 255, 255};

}  // namespace

CNetDevice::CNetDevice(const _PORT_OPEN_PARAM& param, const Context& context)
    : store_(context.store), connection_(context.connection), cancel_(context.cancel), id_(context.id), param_(param) {}

uint32_t CNetDevice::GetPollInterval() const {
  return store_.DeviceStatus() == kStatusPoweredOff ? Settings().poweroffMonitorInterval : Settings().monitorInterval;
}

uint32_t CNetDevice::GetReceiveInterval() const { return kReceiveInterval; }

std::vector<platform::Ipv4Address> CNetDevice::GetLocalAddresses() {
  auto addresses = platform::HostAddresses().value_or(std::vector<platform::Ipv4Address>{});
  std::erase_if(addresses, IsLoopback);
  return addresses;
}

bool CNetDevice::IsLoopback(const platform::Ipv4Address& address) {
  return address > kLoopbackNetwork && address < kLoopbackBroadcast;
}

Result CNetDevice::Connect(const std::function<Result()>& confirm) {
  if (const Result result = connection_.Connect(); result != Result::Success) return result;
  ScopeExit disconnect([this] { connection_.Disconnect(); });
  if (const Result result = confirm(); result != Result::Success) return result;
  if (const Result result = connection_.StartReceive(); result != Result::Success) return result;
  disconnect.Dismiss();
  return Result::Success;
}

uint32_t CNetDevice::Conclude(uint32_t status) {
  failedPolls_ = 0;
  NetLog().PowerLog(id_, u"%x", status);
  return status;
}

}  // namespace ulvermon::netio
