#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>

#include "netio/cancel_flag.h"
#include "netio/counted_lock.h"
#include "netio/port_interface.h"
#include "netio/port_notify.h"
#include "netio/port_state_store.h"
#include "netio/sync_event.h"
#include "netio/worker_thread.h"

namespace ulvermon::netio {

class CSharedBuffer;

// All of a port that does not depend on the kind of printer: its state values, the send loop, and the status thread,
// which polls the printer and delivers what it sent. A derived class supplies the steps, and must be closed before
// its own members go.
//
// Lock order: portLock_, countedLock_, then the derived class's. portLock_ is held for the whole of each operation that
// changes the port; the status thread never takes it, so polling and delivery go on during a long send. Operations
// that must get past a send hold a use of countedLock_ instead. Open and Close hold both, the second exclusively, and
// the status thread runs only between them: whatever they alone write may be read under either lock, or on that thread.
class CCommonPort : public CPortInterface, public IPortNotify {
 public:
  ~CCommonPort() override;

  Result Lock() override;
  Result Unlock() override;
  Result Send(uint32_t kind, uint32_t timeout, ByteView data, uint32_t* written) override;
  Result CancelOperation() override;
  Result GetProperty(uint32_t kind, uint32_t key, uint64_t* value) override;
  Result SetProperty(uint32_t kind, uint32_t key, uint64_t value) override;

  // Ends every send for as long as the result lives, whoever holds the printer.
  CancelFlag::Hold CancelSends() { return CancelFlag::Hold(cancel_); }

  // The computer is about to suspend (false) or has resumed (true).
  virtual void OnPowerEvent(bool /*on*/) {}
  virtual bool IsSameAddress(std::u16string_view address) = 0;

 protected:
  CCommonPort(IPortEventSink* sink, std::unique_ptr<CPortStateStore> store);

  virtual Result GetState(uint32_t kind, uint32_t key, uint64_t* value, bool force);
  // Returns from a pause only when no cycle of that kind is still reading the device.
  virtual Result SetState(uint32_t kind, uint32_t key, uint64_t value, bool force);

  // Reads the device's status and reports a change; with `force`, reports it whatever it is.
  virtual void CheckStatus(bool force);

  // The steps of a send.
  virtual Result PrepareSend(uint32_t kind, uint32_t mode) = 0;
  virtual Result WriteData(uint32_t kind, ByteView data, uint32_t& written) = 0;
  virtual Result CheckFinishSending(uint32_t& /*pending*/) { return Result::Success; }

  // The steps of the status thread.
  virtual uint32_t CheckDevice() = 0;
  virtual bool ReadData(CSharedBuffer& out) = 0;
  virtual uint32_t GetStatusInterval() = 0;
  virtual uint32_t GetReceiveInterval() = 0;

  bool StartMonitor();
  void StopMonitor();

  // Has the status thread look at the printer now, and waits up to `ms` for it.
  void AwaitFreshStatus(uint32_t ms);

  // Sets the lock state, the send mode and both pauses to 0.
  void ClearHold();

  uint32_t ForwardNotify(uint32_t code, uint32_t flag, const uint32_t* value, ByteView data);
  void NotifyValue(uint32_t code, uint32_t value) { ForwardNotify(code, 1, &value, {}); }

  bool IsOpen() const { return openParam_.has_value(); }
  bool StateIs(uint32_t key, uint64_t value) const { return store_->CompareValue(kKindPort, key, value); }
  bool HoldsPrinter() const { return StateIs(PORT_STATE_LOCK, kLockHeld); }
  bool PrinterIsOff() const { return StateIs(PORT_STATE_DEVICE_STATUS, kStatusPoweredOff); }

  platform::Lock portLock_;
  CountedLock countedLock_;
  std::optional<_PORT_OPEN_PARAM> openParam_;  // present while open
  std::atomic<uint64_t> id_ = 0;
  CancelFlag cancel_;
  const std::unique_ptr<CPortStateStore> store_;

 private:
  uint32_t Notify(uint32_t code, uint32_t flag, const uint32_t* value, ByteView data) override {
    return ForwardNotify(code, flag, value, data);
  }
  void OnDataQueued() override { dataQueued_.Set(); }

  Result PrepareWithin(uint32_t kind, uint32_t limit);
  Result WriteAll(uint32_t kind, uint32_t limit, ByteView data, uint32_t& total);

  void StatusThread();
  void RunStatusCycle();
  bool RunReceiveCycle();
  bool DeliverReceivedData();
  bool HasSettled(uint32_t status);

  IPortEventSink* const sink_;
  std::optional<Deadline> offlineCountsAt_;  // the status thread's: when an offline status starts to be believed
  CSyncEvent statusIdle_{true};              // reset while a status cycle reads the device
  CSyncEvent receiveIdle_{true};             // reset while a receive cycle reads the device
  CSyncEvent statusTrigger_;                 // asks for a status cycle now
  CSyncEvent statusDone_;                    // set at the end of each status cycle
  CSyncEvent dataQueued_;                    // asks for a receive cycle now
  CWorkerThread statusThread_;
};

}  // namespace ulvermon::netio
