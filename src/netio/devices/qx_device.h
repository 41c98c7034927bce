#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <optional>
#include <string>

#include "base/deadline.h"
#include "netio/devices/net_device.h"
#include "platform/lock.h"

namespace ulvermon::netio {

// A QX printer, whose interface board tells over TAWL its status, its holder and the room in its buffer. While no
// stream is connected to carry the printer's own status bytes, changes read over TAWL and SNMP are queued for the
// client as if the printer had sent them.
//
// Lock order: deviceLock_, pendingLock_. Sending takes neither.
class CQXDevice final : public CNetDevice {
 public:
  CQXDevice(const _PORT_OPEN_PARAM& param, const Context& context);

  uint32_t UpdateState() override;
  uint32_t GetCapability() const override;
  Result Lock() override;
  Result Unlock() override;
  Result GetLockOwner(LockOwner& owner) override { return GetLockOwner(owner, kDefaultTimeout, nullptr); }
  Result PrepareSend(uint32_t mode, uint32_t timeout) override;
  Result Write(uint32_t timeout, ByteView data, uint32_t& written) override;
  Result CheckFinishSending(uint32_t& pending) override;
  bool Read(CSharedBuffer& out) override;
  Result ResetDevice(uint32_t timeout) override;

 private:
  using StatusWord = std::array<uint8_t, 4>;
  using StatusWords = std::array<StatusWord, 3>;
  static constexpr StatusWord kNoWord{0xFF, 0xFF, 0xFF, 0xFF};
  static constexpr StatusWords kNoWords{kNoWord, kNoWord, kNoWord};

  struct BusyStatus {
    StatusWords words;
    bool busy;
  };

  struct BufferState {
    uint32_t held = 0;  // received and not yet printed
    uint32_t capacity = 0;
  };

  uint32_t PollAnsweringPrinter(uint32_t status);
  uint32_t PollSilentPrinter();
  // Online or offline; nothing when the printer does not say. `force` queues changes even beside a connected stream.
  std::optional<uint32_t> RefreshStatus(bool force);
  void QueueChanges(const StatusWords& words, const CSharedBuffer& extended);
  void QueueStatus(ByteView bytes);
  bool TakePending(CSharedBuffer& out);
  Result ConfirmHold();
  void AwaitReset();

  // One request each.
  Result CheckInterfaceBoard(bool& wireless, uint32_t timeout);
  Result QueryDeviceInfo(bool& busyBit, uint32_t timeout);
  Result GetBusyStatus(BusyStatus& status, uint32_t timeout);
  Result GetBufferState(BufferState& state, uint32_t timeout);
  Result GetLockOwner(LockOwner& owner, uint32_t timeout, std::u16string* holder);
  Result GetExtendedStatus(CSharedBuffer& out, uint32_t timeout);
  Result RequestReset(uint32_t timeout);
  Result KeepAlive(uint32_t timeout);

  bool wireless_ = false;  // UpdateState's own

  // Lock refreshes the status too, on its caller's thread.
  std::atomic<bool> deviceInfoDue_ = true;
  std::atomic<bool> busyBit_ = true;  // the board has a busy flag of its own, and takes a send mode
  std::atomic<bool> extendedStatusOn_ = true;
  std::atomic<int> loggedBusy_ = -1;

  platform::Lock deviceLock_;  // keeps Read out while Lock runs, and guards:
  Deadline nextKeepAlive_{0, 0};

  platform::Lock pendingLock_;  // guards:
  Bytes pending_;               // queued status bytes, and what was left over when the stream ended
  StatusWords queuedWords_ = kNoWords;
  CSharedBuffer queuedExtended_;
};

}  // namespace ulvermon::netio
