#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/bytes.h"
#include "base/monitor_table.h"
#include "base/power_report.h"
#include "base/scope_exit.h"
#include "platform/event.h"
#include "platform/lock.h"
#include "platform/thread.h"
#include "ports/next_port_monitor.h"

namespace ulvermon {

// The outcome of a read or a write. A transfer that fell short is not always an error: compare the count.
struct PortIoResult {
  uint32_t error = 0;  // base/error_codes.h
  uint32_t count = 0;

  // A count from a device or from the monitor below is never believed beyond what was offered.
  static PortIoResult Moved(uint32_t reported, size_t offered) {
    return {0, reported < offered ? reported : static_cast<uint32_t>(offered)};
  }

  bool operator==(const PortIoResult&) const = default;
};

// What the port communication service is told of a port: configuration numbers, by id, in the order to set them.
using ServiceSettings = std::vector<std::pair<uint32_t, uint32_t>>;

class RegistrationLink;

// One standard port, whatever its cable. A class for each cable overrides the virtual operations; this base adds what
// they share: the threads that read and watch an open port, the write that can be cancelled, the counted port lock
// and the port's settings in the registry.
//
// The device manager owns the object and attaches it once; the printer manager opens and closes it with RVD_OpenPort
// and RVD_ClosePort. Everything but AttachSpooler may be called from any thread.
//
// Lock order: openLock_, the registration link's lock, portLock_, writeLock_, a derived class's own locks,
// callbackLock_, namesLock_.
class CPortMonitor {
 public:
  enum class Type : uint32_t { None = 0, Serial = 1, Parallel = 2, Usb = 3, Tcp = 4, Bluetooth = 5 };

  // Both run under the callback lock, on a thread of the port, so they must not wait for the port or close it.
  using PortStatusCallback = std::function<void(PowerState state)>;
  using PortReadCallback = std::function<void(ByteView data)>;

  CPortMonitor() = default;
  virtual ~CPortMonitor();

  // ---- What each kind of port supplies ----

  virtual Type GetPortType() const { return Type::None; }
  // True also when already open.
  virtual bool Open(const std::u16string& portName);
  virtual bool Close() { return true; }
  virtual bool StartDocPort(const char16_t* printerName, uint32_t jobId, uint32_t level, const void* docInfo);
  virtual bool EndDocPort() { return true; }
  // Both answer an error code.
  virtual uint32_t Lock(uint32_t timeout);
  virtual uint32_t Unlock();
  virtual PortIoResult Write(ByteView data, uint32_t timeout);
  virtual PortIoResult Read(MutableByteView buffer);
  virtual PowerState GetPowerState() { return PowerState::PowerOff; }
  // What the port communication service knows the device by. Here: the port name up to its last colon.
  virtual std::optional<std::u16string> GetDeviceName() const;
  // GetDeviceName as a question that holds copies of what it needs of the port, so that a thread may ask it apart
  // from the port, which may be gone by then. The registration thread makes the question under its link's lock, which
  // a close takes, and asks it after. Here GetDeviceName runs as the question is made, as it only reads the port's
  // name. A port whose answer may wait on someone else overrides this to copy the name and find its answer only when
  // asked: the TCP/IP port asks the spooler, the USB port searches the system's devices.
  using DeviceNameQuestion = std::function<std::optional<std::u16string>()>;
  virtual DeviceNameQuestion DeviceNameApart() const;
  virtual ServiceSettings ExportSettings() const { return {}; }

  // ---- Names ----

  // Learns the printer and the port monitor below. False when the printer cannot be opened.
  bool AttachSpooler(Handle monitor, Handle portMonitor, std::u16string_view printerName, const MonitorTable* below);

  // Also names the port's key in the registry. A name of more than 259 characters is refused and leaves none.
  bool SetPortName(std::u16string_view name);
  std::u16string PortName() const;
  std::u16string PrinterName() const;

  // ---- Data and status ----

  // Null clears. When these return, the callback that they replaced is not running. The last close clears both.
  void SetStatusCallback(PortStatusCallback callback);
  void SetReadCallback(PortReadCallback callback);

  // Takes no lock.
  PowerState LastPowerState() const { return lastPowerState_; }
  // Set exactly while the last power state is Ready.
  const platform::Event& ReadySignal() const { return ready_; }

  // Hands received bytes to the read callback.
  void DispatchRead(ByteView data);

  // Writes until all is written, `timeout` has passed or CancelWrite is called; in the last two cases the count falls
  // short and the error is that of the last Write. error::kTimeout at once in service mode or while write-busy.
  // `abandoned` is asked before each Write, under no lock, and catches a cancel that came before the write began.
  PortIoResult WriteWithTimeout(ByteView data, uint32_t timeout, const std::function<bool()>& abandoned = {});
  bool IsWriteBusy() const { return activeWrite_ != kNoWrite; }
  // Clears write-busy, which ends a WriteWithTimeout after its current Write. Never waits.
  void CancelWrite() { activeWrite_ = kNoWrite; }

  // ---- The port lock, counted across all its callers. Both answer an error code. ----

  // Only the first reaches Lock; others wait while it does.
  uint32_t AcquirePortLock(uint32_t timeout);
  // The last one, and one too many, cancels a write in progress and reaches Unlock.
  uint32_t ReleasePortLock();
  uint32_t PortLockCount() const { return portLockCount_; }

  // ---- Flags ----

  // Whether Lock holds the printer; a network printer can drop the hold by itself.
  bool IsLocked() const { return locked_; }
  // Whether the printer manager is in a command exchange of its own, which lets other senders skip their wait for a
  // ready printer. The exchange lasts as long as the guard that BeginExchange returns.
  bool IsExchanging() const { return exchanging_; }
  auto BeginExchange() {
    exchanging_ = true;
    return ScopeExit([this] { exchanging_ = false; });
  }
  bool IsDocumentStarted() const { return documentStarted_; }
  void SetDocumentStarted(bool on) { documentStarted_ = on; }
  // Whether the port communication service serves this port, so that we leave the device alone. Never undone.
  bool IsServiceMode() const { return serviceMode_; }
  void EnterServiceMode() { serviceMode_ = true; }

  // ---- The port's settings in the registry, read and written as the spooler ----

  // The port's own value, or else the monitor's.
  std::optional<uint32_t> GetNumberSetting(std::u16string_view name) const;
  bool SetNumberSetting(std::u16string_view name, uint32_t value);
  // The port's own "/Id.FontInformation".
  std::optional<std::u16string> GetFontInformation() const;
  bool SetStringSetting(std::u16string_view name, std::u16string_view text);

 protected:
  // Closes the port however often it was opened. A derived destructor calls this first: the threads use its overrides.
  void Shutdown();

  void SetLocked(bool on) { locked_ = on; }

  // Set while a close waits for the port's threads. A Read or GetPowerState that can block watches it.
  const platform::Event& ClosingSignal() const { return closing_; }

  // A closed wrapper of this port in the port monitor below, which opens it the plain way only.
  std::unique_ptr<CNextPortMonitor> PortBelow(const std::u16string& portName) const;
  std::u16string MonitorKeyPath() const;

 private:
  friend bool RVD_OpenPort(CPortMonitor& port, std::u16string_view portName);
  friend bool RVD_ClosePort(CPortMonitor& port);

  static constexpr uint64_t kNoWrite = 0;

  bool FirstOpen(std::u16string_view portName);
  void LastClose();
  void StartRegistration();
  void StopThreads();
  void ReadThread();
  void StatusThread();
  PowerState ReadPowerState();
  void StorePowerState(PowerState state);

  // Fixed by AttachSpooler.
  Handle monitor_ = nullptr;
  Handle portMonitor_ = nullptr;
  MonitorTable below_{};

  mutable platform::Lock namesLock_;
  std::u16string portName_;
  std::u16string printerName_;
  std::u16string monitorKeyPath_;

  platform::Lock callbackLock_;  // guards the callbacks, and changes of the last power state
  PortStatusCallback statusCallback_;
  PortReadCallback readCallback_;
  std::atomic<PowerState> lastPowerState_ = PowerState::Closed;
  platform::Event ready_;

  platform::Lock writeLock_;  // one Write at a time: a cancelled one may still be running when the next begins
  std::atomic<uint64_t> writesBegun_ = 0;
  std::atomic<uint64_t> activeWrite_ = kNoWrite;  // which of them may go on

  platform::Lock portLock_;  // guards changes of the count
  std::atomic<uint32_t> portLockCount_ = 0;

  std::atomic<bool> locked_ = false;
  std::atomic<bool> exchanging_ = false;
  std::atomic<bool> documentStarted_ = false;
  std::atomic<bool> serviceMode_ = false;

  platform::Lock openLock_;  // guards the rest
  uint32_t openCount_ = 0;
  bool deviceOpened_ = false;
  platform::Event closing_;
  platform::Thread readThread_;
  platform::Thread statusThread_;
  // Shared with the registration thread, which may outlive a close (see StopThreads).
  std::shared_ptr<RegistrationLink> registrationLink_;
  platform::Thread registrationThread_;
};

// Counted: the first open opens the device and starts the port's threads.
bool RVD_OpenPort(CPortMonitor& port, std::u16string_view portName);

// Always true. When the last close returns, the device is closed and no thread of the port runs.
bool RVD_ClosePort(CPortMonitor& port);

}  // namespace ulvermon
