#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "base/bytes.h"
#include "netio/cancel_flag.h"
#include "netio/channels/ethernet_connection.h"
#include "netio/open_param.h"
#include "netio/port_state_store.h"
#include "netio/result.h"
#include "netio/shared_buffer.h"
#include "platform/socket.h"

namespace ulvermon::netio {

enum class LockOwner { Nobody, ThisHost, OtherHost };

// The printer behind one Ethernet port. To hold the printer is to have its one data stream.
//
// UpdateState and Read run on the port's status thread; the rest on any thread that uses the port.
class CNetDevice {
 public:
  // What the port lends its device; all of it outlives the device.
  struct Context {
    CPortStateStore& store;
    CEthernetConnection& connection;
    const CancelFlag& cancel;
    uint64_t id;
  };

  virtual ~CNetDevice() = default;

  // Asks the printer, and answers the device status that follows from this poll and the ones before.
  virtual uint32_t UpdateState() = 0;
  virtual uint32_t GetCapability() const = 0;

  // Leaves no stream behind when it fails.
  virtual Result Lock() = 0;
  virtual Result Unlock() = 0;
  virtual Result GetLockOwner(LockOwner& owner) = 0;

  virtual Result PrepareSend(uint32_t mode, uint32_t timeout) = 0;
  // Sends one piece from the start of `data`; success with nothing written means "not now".
  virtual Result Write(uint32_t timeout, ByteView data, uint32_t& written) = 0;
  // Waits until what was written is printed. After a cancel, `pending` is what the printer still held.
  virtual Result CheckFinishSending(uint32_t& pending) = 0;

  // Takes the oldest bytes that wait for the client; false when there are none.
  virtual bool Read(CSharedBuffer& out) = 0;

  virtual Result ResetDevice(uint32_t timeout) = 0;

  uint32_t GetPollInterval() const;
  uint32_t GetReceiveInterval() const;

  // The device's own copy. Only the port's Open may change it, before other threads know the device.
  _PORT_OPEN_PARAM& GetOpenParam() { return param_; }

  // The addresses by which a printer could know this host; none when the system cannot say.
  static std::vector<platform::Ipv4Address> GetLocalAddresses();
  static bool IsLoopback(const platform::Ipv4Address& address);

 protected:
  static constexpr size_t kMaxWrite = 4096;

  // `param` must have its address info.
  CNetDevice(const _PORT_OPEN_PARAM& param, const Context& context);

  const _PORT_ADDRESS_INFO& Settings() const { return *param_.addressInfo; }

  // What Lock answers when it finds the printer taken.
  static Result RefusalFor(LockOwner owner) {
    return owner == LockOwner::ThisHost ? Result::HeldByThisHost : Result::HeldByOtherHost;
  }

  // Connects and starts to receive. A printer accepts more streams than it serves, so `confirm` asks it in between
  // whether ours is the one. Any failure disconnects.
  Result Connect(const std::function<Result()>& confirm);

  // Ends a run of failed polls with a new status, and logs it.
  uint32_t Conclude(uint32_t status);

  CPortStateStore& store_;
  CEthernetConnection& connection_;
  const CancelFlag& cancel_;
  const uint64_t id_;
  uint32_t failedPolls_ = 0;  // UpdateState's own

 private:
  _PORT_OPEN_PARAM param_;
};

}  // namespace ulvermon::netio
