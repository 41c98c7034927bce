#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <initializer_list>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "base/bytes.h"
#include "base/control_codes.h"
#include "base/monitor_table.h"
#include "platform/condition.h"
#include "platform/lock.h"
#include "platform/thread.h"

namespace ulvermon::fakes {

// The calls of the port monitor below that can be made to fail.
enum class PortCall { Open, Lock, AsyncStart, Lead, StartDoc, Write, EndOfJob };

// The driver's port monitor with one port, and a QX-K420 on it:
//
//   fakes::FakePortMonitor below;
//   table->pfnOpenPortEx(nullptr, below.MonitorHandle(), u"WLNPRT001", u"Till", &port, below.Table());
//
// While the port is open, the printer's thread takes each job whose end has been sent, reports it as under way, puts
// its pages on paper one by one and reports it as printed. A job that began with the lead record has a page for each
// page mark; any other is one page. Every other event is delivered on the thread that causes it, and a report of the
// automatic status never overtakes another: the last one delivered holds the status as it is. Any thread may call.
class FakePortMonitor {
 public:
  static constexpr uint32_t kAlways = UINT32_MAX;
  static constexpr uint32_t kLockWait = 1000;  // before a lock that is held elsewhere times out

  FakePortMonitor();
  ~FakePortMonitor() { ClosePort(); }

  Handle MonitorHandle() { return this; }
  MonitorTable* Table() { return &table_; }

  // ---- The printer ----

  void SetPageTime(uint32_t ms);  // 100 at first
  // The paper ends after that many more pages. The page that finds none fails with a print error.
  void RunOutOfPaperAfter(uint32_t pages);
  void LoadPaper();
  // The next page fails with a print error. A failed job goes on when its page is resent, or ends when aborted.
  void FailNextPage();
  // A stalled printer takes jobs and says nothing more about them.
  void Stall(bool on = true);
  // Without power it prints nothing.
  void SetPower(bool on);
  // Reports the power as any value that a port may give; SetPower gives only 0 and 3. The printer goes on printing
  // unless both low bits are set.
  void SetPowerState(uint32_t state);
  // Forgets every job and reports the port as lost.
  void LosePort();
  void SetDeviceState(uint32_t state);

  // ---- The port ----

  // A number is kept as its decimal text, and a data property answers that number's low byte. No value removes it.
  void SetProperty(const std::u16string& name, std::optional<std::u16string> value);
  std::optional<std::u16string> Property(const std::u16string& name) const;
  // The next `times` calls of that kind fail with `error`.
  void Fail(PortCall call, uint32_t error, uint32_t times = kAlways);
  void Mend(PortCall call) { Fail(call, 0, 0); }
  void HoldElsewhere(bool on = true);
  // A request for a state that answers these bytes, of whatever size, in place of the state; none restores it.
  void SetAnswer(uint32_t code, std::optional<Bytes> answer);
  // A write blocks, as on a jammed cable, until this is switched off or its job is aborted.
  void BlockWrites(bool on = true);
  // An open blocks until this is switched off.
  void BlockOpens(bool on = true);
  // The next close closes the port and then throws, as code that runs out of memory may.
  void ThrowFromNextClose();

  // Delivers any event, whatever its form, to the callback registered for `registeredId` (by default its own id).
  void Emit(uint32_t eventId, ByteView data, std::optional<uint32_t> registeredId = std::nullopt);
  void EmitWords(uint32_t eventId, std::initializer_list<uint32_t> words);
  // An event that the port takes up now, for the callback registered now, and delivers only when the answer is
  // called: as a port's own thread may, after that callback was unregistered.
  std::function<void()> TakeUpEvent(uint32_t eventId, std::initializer_list<uint32_t> words);

  // ---- Looking ----

  // The calls that concern jobs since the last look, reads left out: "open", "close", "lock", "unlock", "state 1",
  // "async 1 7", "start doc 7", "write 5", "end doc", "set NAME=VALUE".
  std::vector<std::string> TakeCalls();
  Bytes Received() const;  // every byte written
  Bytes Paper() const;     // every page printed, without page marks
  uint32_t JobsPrinted() const;
  const uint8_t* LastWriteAddress() const;
  bool IsOpen() const;
  int LocksHeld() const;                        // negative after an unlock too many
  std::vector<uint32_t> Registrations() const;  // the event ids, in the order registered
  // From now on no calls and no bytes are kept: for measuring time or memory.
  void KeepNoHistory();

 private:
  struct Job {
    uint32_t id = 0;
    Bytes data;
    size_t printed = 0;  // bytes of `data`
    bool paged = false;
    bool complete = false;
    bool announced = false;
    bool failed = false;
    bool resent = false;
  };
  struct Fault {
    uint32_t error = 0;
    uint32_t times = 0;
  };

  static FakePortMonitor& Self(Handle handle) { return *static_cast<FakePortMonitor*>(handle); }

  bool OpenPort(Handle* port);
  bool ClosePort();
  bool StartDocument(uint32_t jobId);
  bool Write(ByteView data, uint32_t* written);
  bool EndDocument();
  bool Control(uint32_t code, ByteView in, void* out, uint32_t outSize, uint32_t* returned);
  bool LockPort();
  bool Command(ByteView record);
  bool ReadProperty(uint32_t code, ByteView in, MutableByteView out, uint32_t* returned);
  bool WriteProperty(uint32_t code, ByteView in);
  bool Subscribe(uint32_t eventId, ByteView in, bool remove);
  EventRegistration RegisteredFor(uint32_t eventId) const;

  void RunPrinter();
  bool CanPrint() const;
  void PrintPage();
  void FailPage();
  void ReportStatus();
  void Notify(uint32_t kind, uint32_t jobId, uint32_t pending);

  Job* FindJob(uint32_t jobId);
  bool Admit(PortCall call);
  void Note(std::string call);
  template <class Change>
  void Alter(Change change);

  MonitorTable table_{};

  platform::Lock reportLock_;    // held while the automatic status is read and delivered; taken before lock_
  mutable platform::Lock lock_;  // guards the rest; never held while an event is delivered
  platform::Condition changed_;
  bool open_ = false;
  int locksHeld_ = 0;
  bool heldElsewhere_ = false;
  bool writesBlocked_ = false;
  bool opensBlocked_ = false;
  bool throwFromClose_ = false;
  std::map<PortCall, Fault> faults_;
  std::map<std::u16string, std::u16string> properties_;
  std::map<uint32_t, Bytes> answers_;
  std::vector<std::pair<uint32_t, EventRegistration>> registrations_;
  std::deque<Job> jobs_;
  uint32_t writingJob_ = 0;

  uint32_t pageTime_ = 100;
  uint32_t pagesLeft_ = kAlways;
  bool failNextPage_ = false;
  bool stalled_ = false;
  uint32_t deviceState_ = device_state::kReady;
  uint32_t asb_ = 0;
  uint32_t power_ = 0;

  bool keepHistory_ = true;
  std::vector<std::string> calls_;
  Bytes received_;
  Bytes paper_;
  uint32_t jobsPrinted_ = 0;
  const uint8_t* lastWriteAddress_ = nullptr;

  platform::Thread printer_;
};

}  // namespace ulvermon::fakes
