#pragma once

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "base/bytes.h"
#include "platform/lock.h"
#include "platform/spooler.h"

namespace ulvermon::fakes {

// The spooler's calls, for counting them and making them fail.
enum class SpoolerCall {
  Open,
  Close,
  ReadPrinter,
  ReadDriver,
  SetStatus,
  SetPortName,
  UpdateDirectory,
  ReadJob,
  SetJobStatus,
  ControlJob,
  ReadData,
  WriteData,
  BeginDocument,
  BeginPage,
  Write,
  FinishPage,
  FinishDocument,
  QueryPort,
  ListPrinters,
  ListPorts,
  ReturnToClient,  // a thread that fails it goes on as the spooler
};

struct PrinterSetup {
  std::u16string name = u"Till";
  std::u16string portNames = u"WLNPRT001";
  std::u16string driverName = u"VORAN QX-K420 Receipt";
  std::u16string monitorName = u"Ulvermon";
  uint32_t attributes = platform::printer_attribute::kEnableBidi;
  uint32_t status = 0;
};

// Something that the code under test did to a printer or a job.
struct SpoolerChange {
  enum class Kind { PrinterStatus, JobStatus, JobCommand };

  Kind kind;
  std::u16string printer;
  uint32_t jobId;
  uint32_t value;
};

// A document that the code under test spooled itself.
struct SpooledDocument {
  std::u16string name;
  std::u16string dataType;
  Bytes bytes;
  int pagesFinished = 0;
  bool finished = false;
};

// A spooler in memory, behind both the simulated platform and the stand-in spoolss.dll. Any thread may call it.
// Like the real one, it refuses changes to a printer through a handle that was opened without full access.
class FakeSpooler {
 public:
  static constexpr uint32_t kAlways = UINT32_MAX;
  static constexpr std::u16string_view kDriverDataKey = u"PrinterDriverData";

  // ---- Setting the scene ----

  // Back to no printers, ports, jobs, faults or counts. The simulation starts each test that way by itself.
  void Reset();
  // A printer or a port of the same name is replaced.
  void AddPrinter(const PrinterSetup& setup = {});
  void AddPort(std::u16string name, std::u16string monitorName, std::u16string ipAddress = {});
  // Adds a job, or changes its status. Job ids are shared by all printers.
  void PutJob(uint32_t jobId, uint32_t status = platform::job_status::kPrinting);
  // What a user does in the queue window: the job stays readable, marked as being deleted.
  void CancelJob(uint32_t jobId);
  // The job can no longer be read at all.
  void RemoveJob(uint32_t jobId);
  void PutDriverData(std::u16string_view printer, std::u16string_view valueName, platform::PrinterData data);

  // ---- Faults ----

  // After `skip` more calls of that kind have worked, the next `times` fail with `error`.
  void Fail(SpoolerCall call, uint32_t error, uint32_t times = kAlways, uint32_t skip = 0);
  void Mend(SpoolerCall call) { Fail(call, 0, 0); }
  // From now on only a thread that acts as the spooler itself is given full access.
  void DenyClientsFullAccess();
  // `during` runs at the start of each call of that kind, on the caller's thread and outside the spooler's lock: the
  // call hangs for as long as it does. Only a printer's reading and its move, and the configuration channel's query,
  // heed it.
  void Hold(SpoolerCall call, std::function<void()> during);

  // ---- Looking ----

  platform::PrinterInfo Printer(std::u16string_view name = u"Till") const;  // throws for an unknown name
  std::optional<uint32_t> JobStatus(uint32_t jobId) const;
  std::optional<platform::PrinterData> DriverData(std::u16string_view printer, std::u16string_view valueName) const;
  std::vector<SpooledDocument> Documents() const;
  uint32_t Calls(SpoolerCall call) const;  // the failed ones included

  std::vector<uint32_t> StatusHistory(std::u16string_view printer = u"Till") const;
  std::vector<uint32_t> JobStatusHistory(uint32_t jobId) const;
  std::vector<platform::JobCommand> JobCommands(uint32_t jobId) const;
  // Frees the histories and all jobs, for a test that measures the heap.
  void ForgetJobsAndHistory();
  // `observer` hears of each change as it is made, on the thread that makes it. It must not call the spooler.
  void Observe(std::function<void(const SpoolerChange&)> observer);

  // All three are 0 after well-behaved code.
  size_t OpenHandles() const;
  int UnbalancedReverts() const;
  uint32_t StaleHandleUses() const;  // calls with a handle that was closed or never given out

  // ---- What the code under test reaches. A failure sets the thread's last error. ----

  using Handle = platform::PrinterHandle;

  Handle Open(std::u16string_view name, platform::PrinterAccess access);
  bool Close(Handle handle);
  std::optional<platform::PrinterInfo> ReadPrinter(Handle handle);
  std::optional<std::u16string> ReadDriverMonitorName(Handle handle);
  bool SetStatus(Handle handle, uint32_t status);
  bool SetPortName(Handle handle, std::u16string_view portName);
  bool UpdateDirectory(Handle handle);
  std::optional<uint32_t> ReadJob(Handle handle, uint32_t jobId);
  bool SetJobStatus(Handle handle, uint32_t jobId, uint32_t status);
  // Delete marks the job as deleted and Restart as restarted; it stays readable.
  bool ControlJob(Handle handle, uint32_t jobId, platform::JobCommand command);
  std::optional<platform::PrinterData> ReadData(Handle handle, std::u16string_view key, std::u16string_view valueName);
  bool WriteData(Handle handle, std::u16string_view key, std::u16string_view valueName, platform::PrinterData data);
  bool BeginDocument(Handle handle, std::u16string_view name, std::u16string_view dataType);
  bool BeginPage(Handle handle);
  bool Write(Handle handle, ByteView bytes);
  bool FinishPage(Handle handle);
  bool FinishDocument(Handle handle);
  std::optional<std::u16string> QueryPort(Handle handle, std::u16string_view request);
  std::optional<std::vector<platform::PrinterInfo>> ListPrinters();
  std::optional<std::vector<platform::PortListing>> ListPorts();
  // Whether the calling thread acts as the spooler itself, rather than as the client whose call it serves.
  bool ActsAsSpooler() const;
  // Whether it acts as no one: the anonymous account, with less than any client.
  bool ActsAsAnonymous() const;
  // Null when the thread already acts as the spooler.
  void* RevertToSelf();
  bool Impersonate(void* token);
  // Ends what RevertToSelf began, as Impersonate would, but as the anonymous account.
  void ActAsAnonymous();

 private:
  class Exclusive;

  struct Port {
    std::u16string name;
    std::u16string monitorName;
    std::u16string ipAddress;
  };
  struct Opened {
    std::u16string name;  // of a printer, or of the port behind a configuration channel
    bool isChannel = false;
    bool fullAccess = false;
    std::optional<size_t> document;
  };
  struct Fault {
    uint32_t error = 0;
    uint32_t times = 0;
    uint32_t skip = 0;
  };
  using DataPath = std::tuple<std::u16string, std::u16string, std::u16string>;  // printer, key, value name

  struct World {
    std::vector<PrinterSetup> printers;
    std::vector<Port> ports;
    std::map<uint32_t, uint32_t> jobs;  // id -> status
    std::map<DataPath, platform::PrinterData> data;
    std::vector<SpooledDocument> documents;
    std::vector<SpoolerChange> history;
    std::function<void(const SpoolerChange&)> observer;
    std::map<Handle, Opened> handles;
    uintptr_t lastHandle = 0;
    std::map<SpoolerCall, Fault> faults;
    std::map<SpoolerCall, std::function<void()>> holds;
    std::map<SpoolerCall, uint32_t> calls;
    bool denyClients = false;
    int unbalancedReverts = 0;
    uint32_t staleHandleUses = 0;
  };

  void HoldUp(SpoolerCall call);
  // Each counts the call, and answers false or null, with the last error set, when it is to fail.
  bool Admit(SpoolerCall call);
  Opened* AdmitHandle(SpoolerCall call, Handle handle);
  PrinterSetup* AdmitPrinter(SpoolerCall call, Handle handle);
  PrinterSetup* AdmitPrinterChange(SpoolerCall call, Handle handle);
  uint32_t* AdmitJob(SpoolerCall call, Handle handle, uint32_t jobId);
  SpooledDocument* AdmitDocument(SpoolerCall call, Handle handle);

  void Record(SpoolerChange::Kind kind, Handle handle, uint32_t jobId, uint32_t value);

  mutable platform::Lock lock_;  // guards world_
  World world_;
};

// The spooler that the code under test talks to.
FakeSpooler& Spooler();

}  // namespace ulvermon::fakes
