#pragma once

#include "netio/devices/net_device.h"
#include "platform/lock.h"

namespace ulvermon::netio {

// Any printer with an SNMP agent and a raw data port. It is alive when its agent answers, and held by whichever host
// its TCP connection table lists first at the data port. It is never reported offline.
class CNetGenericDevice final : public CNetDevice {
 public:
  CNetGenericDevice(const _PORT_OPEN_PARAM& param, const Context& context) : CNetDevice(param, context) {}

  uint32_t UpdateState() override;
  uint32_t GetCapability() const override;
  Result Lock() override;
  Result Unlock() override;
  Result GetLockOwner(LockOwner& owner) override { return QueryTcpConnection(owner, kDefaultTimeout); }
  Result PrepareSend(uint32_t, uint32_t) override { return Result::Success; }
  Result Write(uint32_t timeout, ByteView data, uint32_t& written) override;
  Result CheckFinishSending(uint32_t&) override { return Result::Success; }
  bool Read(CSharedBuffer& out) override;
  Result ResetDevice(uint32_t) override { return Result::NotSupported; }

 private:
  Result QuerySysDescr(uint32_t timeout);
  Result QueryTcpConnection(LockOwner& owner, uint32_t timeout);
  Result ConfirmHold();

  platform::Lock deviceLock_;  // keeps Read out while Lock runs
};

}  // namespace ulvermon::netio
