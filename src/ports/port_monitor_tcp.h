#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "netio/open_param.h"
#include "netio/port_event_sink.h"
#include "platform/lock.h"
#include "platform/thread.h"
#include "ports/port_monitor.h"

namespace ulvermon {

class NetworkConnection;

// The printer's address, as the standard TCP/IP port monitor has it for that port.
std::optional<std::u16string> GetTcpPortAddress(std::u16string_view portName);

// A standard TCP/IP port, driven through the network library. Received data and the power state arrive as the
// library's events. While open, a thread follows changes of the port's address and reconnects between jobs, and
// during a job takes the printer back when the library had to let another host have it.
//
// Lock order: objectLock_, connectionLock_. OnEvent takes neither.
class CPortMonitorTCP final : public CPortMonitor, public netio::IPortEventSink {
 public:
  CPortMonitorTCP();
  ~CPortMonitorTCP() override;

  Type GetPortType() const override { return Type::Tcp; }
  // Counted.
  bool Open(const std::u16string& portName) override;
  bool Close() override;
  // Both answer error::kTimeout while not connected.
  uint32_t Lock(uint32_t timeout) override;
  PortIoResult Write(ByteView data, uint32_t timeout) override;
  uint32_t Unlock() override;
  // Powered off also while a hold that a job counts on has been taken from it, until the printer is ours again.
  PowerState GetPowerState() override;
  // The printer's address.
  std::optional<std::u16string> GetDeviceName() const override { return GetTcpPortAddress(PortName()); }
  // Asks the spooler, which may take as long as the port monitor behind it.
  DeviceNameQuestion DeviceNameApart() const override;
  ServiceSettings ExportSettings() const override;

  uint32_t OnEvent(uint32_t code, uint32_t flag, const uint32_t* value, ByteView data) override;

 private:
  netio::_PORT_ADDRESS_INFO ReadMonitoringSettings() const;
  bool IsConnected();
  bool Connect();
  void Disconnect();
  bool DisconnectUnlessHeld();
  bool TryLock();
  bool HoldDropped() const { return holdCount_ != 0 && !IsLocked(); }
  void RetakeDroppedHold();
  void WatchThread();

  platform::Lock objectLock_;  // held for a whole Open or Close
  uint32_t openCount_ = 0;
  std::u16string address_;  // the watch thread's while that runs

  // Held for each call into the connection, but not while one is made or ended, which can take seconds.
  platform::Lock connectionLock_;
  std::unique_ptr<NetworkConnection> connection_;
  std::atomic<uint32_t> holdCount_ = 0;  // changed under connectionLock_

  std::atomic<PowerState> status_ = PowerState::PowerOff;
  platform::Thread watchThread_;
};

}  // namespace ulvermon
