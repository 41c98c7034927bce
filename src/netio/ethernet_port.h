#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "netio/common_port.h"

namespace ulvermon::netio {

class CEthernetConnection;
class CNetDevice;
class CPortControlManager;

// A port to a printer on the network, as CreateControl hands it out; CPortInterface describes its operations. It
// follows who holds the printer: a hold that was lost with the connection is taken again without the client's help,
// and one that went to another host is reported as dropped.
//
// Lock order: the base's two locks, lockStateLock_, the device's own. No lock of a port is held while the manager's is
// taken, since power notices come the other way.
class CEthernetPort final : public CCommonPort {
 public:
  // `manager` keeps two ports off one address, and must outlive the port.
  CEthernetPort(IPortEventSink* sink, CPortControlManager& manager);
  ~CEthernetPort() override;

  Result Open(const _PORT_OPEN_PARAM* param, uint64_t id) override;
  Result Close() override;
  Result Lock() override;
  Result Unlock() override;
  Result ResetDevice() override;
  Result ExtendFunction(uint32_t kind, uint32_t selector, ByteView command, MutableByteView reply,
                        uint32_t* replyLength) override;
  Result GetCapability(uint32_t kind, uint32_t selector, uint64_t* bits) override;
  Result Unsupported() override { return Result::NotSupported; }

  void OnPowerEvent(bool on) override;
  // True from the moment an Open is admitted to the end of Close. Never waits for either.
  bool IsSameAddress(std::u16string_view address) override;

 private:
  friend class CPortControlManager;
  // Takes an address for this port; false when it has one. Only the manager can tell whether the address is free.
  bool AdoptAddress(std::u16string_view address);
  void ReleaseAddress();

  Result Admit(const _PORT_OPEN_PARAM* param);
  Result Build(const _PORT_OPEN_PARAM& param);
  void RunFirstStatusCheck();

  Result GetState(uint32_t kind, uint32_t key, uint64_t* value, bool force) override;
  Result SetState(uint32_t kind, uint32_t key, uint64_t value, bool force) override;
  void CheckStatus(bool force) override;
  Result PrepareSend(uint32_t kind, uint32_t mode) override;
  Result WriteData(uint32_t kind, ByteView data, uint32_t& written) override;
  Result CheckFinishSending(uint32_t& pending) override;
  uint32_t CheckDevice() override;
  bool ReadData(CSharedBuffer& out) override;
  uint32_t GetStatusInterval() override;
  uint32_t GetReceiveInterval() override;

  Result SendCommand(ByteView command, MutableByteView reply, uint32_t* replyLength);

  void ProcessLockState();
  // These run under lockStateLock_; the last two give it up while they tell the client.
  Result TakePrinter();
  bool AutoLock();
  void AutoUnlock();
  void PublishLockState(uint32_t state);

  CPortControlManager& manager_;

  platform::Lock addressLock_;  // a leaf
  std::u16string address_;

  platform::Lock lockStateLock_;       // keeps PORT_STATE_LOCK in step with the device's hold
  std::atomic<bool> autoLock_ = true;  // false while the port closes or the computer sleeps
  // Our stream has been up since the hold was taken, and no status check has seen it end. Under lockStateLock_.
  bool heldStreamUp_ = false;

  std::unique_ptr<CEthernetConnection> connection_;  // both exist while open
  std::unique_ptr<CNetDevice> device_;
};

}  // namespace ulvermon::netio
