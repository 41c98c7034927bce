#include "fakes/spooler.h"

#include <algorithm>
#include <stdexcept>

#include "base/error_codes.h"
#include "platform/last_error.h"

#ifdef _WIN32
#include "base/path.h"
#include "platform/library.h"
#include "platform/system.h"
#else
#include "sim/sim.h"
#endif

namespace ulvermon::fakes {

#ifdef _WIN32

class FakeSpooler::Exclusive : platform::Locked {
 public:
  explicit Exclusive(const FakeSpooler& spooler) : Locked(spooler.lock_) {}
};

FakeSpooler& Spooler() {
  static const auto library =
      platform::Library::Load(std::u16string(FolderOf(platform::OwnModulePath().value_or(u""))) + u"spoolss.dll");
  static const auto instance = library ? library->Find<FakeSpooler*()>("StandInSpooler") : nullptr;
  if (instance == nullptr) throw std::runtime_error("the stand-in spoolss.dll is not beside this program");
  return *instance();
}

#else

// Only one simulated thread runs at a time, and a lock here would hide the races of the code under test.
class FakeSpooler::Exclusive : sim::Call {
 public:
  explicit Exclusive(const FakeSpooler&) {}
};

FakeSpooler& Spooler() { return sim::State<FakeSpooler>(); }

#endif

namespace {

using Kind = SpoolerChange::Kind;

constexpr std::u16string_view kChannelPrefix = u",XcvPort ";
constexpr uint32_t kInvalidPrinterName = 1801;
constexpr uint32_t kNoDocumentStarted = 3003;

thread_local bool actsAsSpooler = false;
thread_local bool actsAsAnonymous = false;

std::nullptr_t Refuse(uint32_t code) {
  platform::SetLastErrorCode(code);
  return nullptr;
}

auto* FindByName(auto& items, std::u16string_view name) {
  const auto found = std::find_if(items.begin(), items.end(), [&](const auto& item) { return item.name == name; });
  return found == items.end() ? nullptr : &*found;
}

template <class T>
void PutByName(std::vector<T>& items, T item) {
  if (T* old = FindByName(items, item.name)) {
    *old = std::move(item);
  } else {
    items.push_back(std::move(item));
  }
}

template <class Key, class Value>
std::optional<Value> Lookup(const std::map<Key, Value>& map, const Key& key) {
  const auto found = map.find(key);
  if (found == map.end()) return std::nullopt;
  return found->second;
}

template <class T>
std::vector<T> ValuesOf(const std::vector<SpoolerChange>& history, Kind kind, auto matches) {
  std::vector<T> values;
  for (const auto& change : history) {
    if (change.kind == kind && matches(change)) values.push_back(static_cast<T>(change.value));
  }
  return values;
}

platform::PrinterInfo Describe(const PrinterSetup& printer) {
  return {printer.name, printer.portNames, printer.driverName, printer.attributes, printer.status};
}

}  // namespace

void FakeSpooler::Reset() {
  Exclusive exclusive(*this);
  world_ = {};
}

void FakeSpooler::AddPrinter(const PrinterSetup& setup) {
  Exclusive exclusive(*this);
  PutByName(world_.printers, setup);
}

void FakeSpooler::AddPort(std::u16string name, std::u16string monitorName, std::u16string ipAddress) {
  Exclusive exclusive(*this);
  PutByName(world_.ports, {std::move(name), std::move(monitorName), std::move(ipAddress)});
}

void FakeSpooler::PutJob(uint32_t jobId, uint32_t status) {
  Exclusive exclusive(*this);
  world_.jobs[jobId] = status;
}

void FakeSpooler::CancelJob(uint32_t jobId) {
  Exclusive exclusive(*this);
  world_.jobs[jobId] |= platform::job_status::kDeleting;
}

void FakeSpooler::RemoveJob(uint32_t jobId) {
  Exclusive exclusive(*this);
  world_.jobs.erase(jobId);
}

void FakeSpooler::PutDriverData(std::u16string_view printer, std::u16string_view valueName,
                                platform::PrinterData data) {
  Exclusive exclusive(*this);
  world_.data[DataPath(printer, kDriverDataKey, valueName)] = std::move(data);
}

void FakeSpooler::Fail(SpoolerCall call, uint32_t error, uint32_t times, uint32_t skip) {
  Exclusive exclusive(*this);
  world_.faults[call] = {error, times, skip};
}

void FakeSpooler::DenyClientsFullAccess() {
  Exclusive exclusive(*this);
  world_.denyClients = true;
}

platform::PrinterInfo FakeSpooler::Printer(std::u16string_view name) const {
  Exclusive exclusive(*this);
  const auto* printer = FindByName(world_.printers, name);
  if (printer == nullptr) throw std::out_of_range("no such printer");
  return Describe(*printer);
}

std::optional<uint32_t> FakeSpooler::JobStatus(uint32_t jobId) const {
  Exclusive exclusive(*this);
  return Lookup(world_.jobs, jobId);
}

std::optional<platform::PrinterData> FakeSpooler::DriverData(std::u16string_view printer,
                                                             std::u16string_view valueName) const {
  Exclusive exclusive(*this);
  return Lookup(world_.data, DataPath(printer, kDriverDataKey, valueName));
}

std::vector<SpooledDocument> FakeSpooler::Documents() const {
  Exclusive exclusive(*this);
  return world_.documents;
}

uint32_t FakeSpooler::Calls(SpoolerCall call) const {
  Exclusive exclusive(*this);
  return Lookup(world_.calls, call).value_or(0);
}

std::vector<uint32_t> FakeSpooler::StatusHistory(std::u16string_view printer) const {
  Exclusive exclusive(*this);
  return ValuesOf<uint32_t>(world_.history, Kind::PrinterStatus, [&](auto& it) { return it.printer == printer; });
}

std::vector<uint32_t> FakeSpooler::JobStatusHistory(uint32_t jobId) const {
  Exclusive exclusive(*this);
  return ValuesOf<uint32_t>(world_.history, Kind::JobStatus, [&](auto& it) { return it.jobId == jobId; });
}

std::vector<platform::JobCommand> FakeSpooler::JobCommands(uint32_t jobId) const {
  Exclusive exclusive(*this);
  return ValuesOf<platform::JobCommand>(world_.history, Kind::JobCommand, [&](auto& it) { return it.jobId == jobId; });
}

void FakeSpooler::ForgetJobsAndHistory() {
  Exclusive exclusive(*this);
  world_.jobs.clear();
  world_.history.clear();
  world_.history.shrink_to_fit();
}

void FakeSpooler::Observe(std::function<void(const SpoolerChange&)> observer) {
  Exclusive exclusive(*this);
  world_.observer = std::move(observer);
}

size_t FakeSpooler::OpenHandles() const {
  Exclusive exclusive(*this);
  return world_.handles.size();
}

int FakeSpooler::UnbalancedReverts() const {
  Exclusive exclusive(*this);
  return world_.unbalancedReverts;
}

uint32_t FakeSpooler::StaleHandleUses() const {
  Exclusive exclusive(*this);
  return world_.staleHandleUses;
}

void FakeSpooler::Hold(SpoolerCall call, std::function<void()> during) {
  Exclusive exclusive(*this);
  world_.holds[call] = std::move(during);
}

void FakeSpooler::HoldUp(SpoolerCall call) {
  std::function<void()> during;
  {
    Exclusive exclusive(*this);
    if (const auto found = world_.holds.find(call); found != world_.holds.end()) during = found->second;
  }
  if (during) during();
}

bool FakeSpooler::Admit(SpoolerCall call) {
  ++world_.calls[call];
  const auto found = world_.faults.find(call);
  if (found == world_.faults.end() || found->second.times == 0) return true;
  Fault& fault = found->second;
  if (fault.skip > 0) {
    --fault.skip;
    return true;
  }
  if (fault.times != kAlways) --fault.times;
  Refuse(fault.error);
  return false;
}

FakeSpooler::Opened* FakeSpooler::AdmitHandle(SpoolerCall call, Handle handle) {
  if (handle == nullptr) return Refuse(error::kInvalidHandle);
  if (!Admit(call)) return nullptr;
  const auto found = world_.handles.find(handle);
  if (found != world_.handles.end()) return &found->second;
  ++world_.staleHandleUses;
  return Refuse(error::kInvalidHandle);
}

PrinterSetup* FakeSpooler::AdmitPrinter(SpoolerCall call, Handle handle) {
  const Opened* opened = AdmitHandle(call, handle);
  if (opened == nullptr) return nullptr;
  if (opened->isChannel) return Refuse(error::kInvalidHandle);
  return FindByName(world_.printers, opened->name);
}

PrinterSetup* FakeSpooler::AdmitPrinterChange(SpoolerCall call, Handle handle) {
  PrinterSetup* printer = AdmitPrinter(call, handle);
  if (printer != nullptr && !world_.handles.at(handle).fullAccess) return Refuse(error::kAccessDenied);
  return printer;
}

uint32_t* FakeSpooler::AdmitJob(SpoolerCall call, Handle handle, uint32_t jobId) {
  if (AdmitPrinter(call, handle) == nullptr) return nullptr;
  const auto found = world_.jobs.find(jobId);
  return found == world_.jobs.end() ? Refuse(error::kInvalidParameter) : &found->second;
}

SpooledDocument* FakeSpooler::AdmitDocument(SpoolerCall call, Handle handle) {
  const Opened* opened = AdmitHandle(call, handle);
  if (opened == nullptr) return nullptr;
  return opened->document ? &world_.documents.at(*opened->document) : Refuse(kNoDocumentStarted);
}

void FakeSpooler::Record(Kind kind, Handle handle, uint32_t jobId, uint32_t value) {
  world_.history.push_back({kind, world_.handles.at(handle).name, jobId, value});
  if (world_.observer) world_.observer(world_.history.back());
}

FakeSpooler::Handle FakeSpooler::Open(std::u16string_view name, platform::PrinterAccess access) {
  Exclusive exclusive(*this);
  if (!Admit(SpoolerCall::Open)) return nullptr;
  const bool isChannel = name.starts_with(kChannelPrefix);
  if (isChannel) name.remove_prefix(kChannelPrefix.size());
  if (isChannel ? !FindByName(world_.ports, name) : !FindByName(world_.printers, name)) {
    return Refuse(kInvalidPrinterName);
  }
  const bool fullAccess = access == platform::PrinterAccess::All;
  if (fullAccess && world_.denyClients && !actsAsSpooler) return Refuse(error::kAccessDenied);
  const auto handle = reinterpret_cast<Handle>(++world_.lastHandle);
  world_.handles[handle] = {std::u16string(name), isChannel, fullAccess};
  return handle;
}

bool FakeSpooler::Close(Handle handle) {
  Exclusive exclusive(*this);
  return AdmitHandle(SpoolerCall::Close, handle) && world_.handles.erase(handle);
}

std::optional<platform::PrinterInfo> FakeSpooler::ReadPrinter(Handle handle) {
  HoldUp(SpoolerCall::ReadPrinter);
  Exclusive exclusive(*this);
  const auto* printer = AdmitPrinter(SpoolerCall::ReadPrinter, handle);
  if (printer == nullptr) return std::nullopt;
  return Describe(*printer);
}

std::optional<std::u16string> FakeSpooler::ReadDriverMonitorName(Handle handle) {
  Exclusive exclusive(*this);
  const auto* printer = AdmitPrinter(SpoolerCall::ReadDriver, handle);
  if (printer == nullptr) return std::nullopt;
  return printer->monitorName;
}

bool FakeSpooler::SetStatus(Handle handle, uint32_t status) {
  Exclusive exclusive(*this);
  auto* printer = AdmitPrinterChange(SpoolerCall::SetStatus, handle);
  if (printer == nullptr) return false;
  printer->status = status;
  Record(Kind::PrinterStatus, handle, 0, status);
  return true;
}

bool FakeSpooler::SetPortName(Handle handle, std::u16string_view portName) {
  HoldUp(SpoolerCall::SetPortName);
  Exclusive exclusive(*this);
  auto* printer = AdmitPrinterChange(SpoolerCall::SetPortName, handle);
  if (printer != nullptr) printer->portNames = portName;
  return printer != nullptr;
}

bool FakeSpooler::UpdateDirectory(Handle handle) {
  Exclusive exclusive(*this);
  return AdmitPrinterChange(SpoolerCall::UpdateDirectory, handle) != nullptr;
}

std::optional<uint32_t> FakeSpooler::ReadJob(Handle handle, uint32_t jobId) {
  Exclusive exclusive(*this);
  const auto* status = AdmitJob(SpoolerCall::ReadJob, handle, jobId);
  if (status == nullptr) return std::nullopt;
  return *status;
}

bool FakeSpooler::SetJobStatus(Handle handle, uint32_t jobId, uint32_t status) {
  Exclusive exclusive(*this);
  auto* stored = AdmitJob(SpoolerCall::SetJobStatus, handle, jobId);
  if (stored == nullptr) return false;
  *stored = status;
  Record(Kind::JobStatus, handle, jobId, status);
  return true;
}

bool FakeSpooler::ControlJob(Handle handle, uint32_t jobId, platform::JobCommand command) {
  Exclusive exclusive(*this);
  auto* status = AdmitJob(SpoolerCall::ControlJob, handle, jobId);
  if (status == nullptr) return false;
  if (command == platform::JobCommand::Delete) *status |= platform::job_status::kDeleted;
  if (command == platform::JobCommand::Restart) *status |= platform::job_status::kRestart;
  Record(Kind::JobCommand, handle, jobId, static_cast<uint32_t>(command));
  return true;
}

std::optional<platform::PrinterData> FakeSpooler::ReadData(Handle handle, std::u16string_view key,
                                                           std::u16string_view valueName) {
  Exclusive exclusive(*this);
  const auto* printer = AdmitPrinter(SpoolerCall::ReadData, handle);
  if (printer == nullptr) return std::nullopt;
  auto data = Lookup(world_.data, DataPath(printer->name, key, valueName));
  if (!data) Refuse(error::kFileNotFound);
  return data;
}

bool FakeSpooler::WriteData(Handle handle, std::u16string_view key, std::u16string_view valueName,
                            platform::PrinterData data) {
  Exclusive exclusive(*this);
  const auto* printer = AdmitPrinterChange(SpoolerCall::WriteData, handle);
  if (printer != nullptr) world_.data[DataPath(printer->name, key, valueName)] = std::move(data);
  return printer != nullptr;
}

bool FakeSpooler::BeginDocument(Handle handle, std::u16string_view name, std::u16string_view dataType) {
  Exclusive exclusive(*this);
  if (AdmitPrinter(SpoolerCall::BeginDocument, handle) == nullptr) return false;
  world_.handles.at(handle).document = world_.documents.size();
  world_.documents.push_back({std::u16string(name), std::u16string(dataType)});
  return true;
}

bool FakeSpooler::BeginPage(Handle handle) {
  Exclusive exclusive(*this);
  return AdmitDocument(SpoolerCall::BeginPage, handle) != nullptr;
}

bool FakeSpooler::Write(Handle handle, ByteView bytes) {
  Exclusive exclusive(*this);
  auto* document = AdmitDocument(SpoolerCall::Write, handle);
  if (document != nullptr) Append(document->bytes, bytes);
  return document != nullptr;
}

bool FakeSpooler::FinishPage(Handle handle) {
  Exclusive exclusive(*this);
  auto* document = AdmitDocument(SpoolerCall::FinishPage, handle);
  if (document != nullptr) ++document->pagesFinished;
  return document != nullptr;
}

bool FakeSpooler::FinishDocument(Handle handle) {
  Exclusive exclusive(*this);
  auto* document = AdmitDocument(SpoolerCall::FinishDocument, handle);
  if (document == nullptr) return false;
  document->finished = true;
  world_.handles.at(handle).document.reset();
  return true;
}

std::optional<std::u16string> FakeSpooler::QueryPort(Handle handle, std::u16string_view request) {
  HoldUp(SpoolerCall::QueryPort);
  Exclusive exclusive(*this);
  const Opened* opened = AdmitHandle(SpoolerCall::QueryPort, handle);
  if (opened == nullptr) return std::nullopt;
  if (opened->isChannel && request == u"IPAddress") return FindByName(world_.ports, opened->name)->ipAddress;
  Refuse(error::kInvalidParameter);
  return std::nullopt;
}

std::optional<std::vector<platform::PrinterInfo>> FakeSpooler::ListPrinters() {
  Exclusive exclusive(*this);
  if (!Admit(SpoolerCall::ListPrinters)) return std::nullopt;
  std::vector<platform::PrinterInfo> printers;
  for (const auto& printer : world_.printers) printers.push_back(Describe(printer));
  return printers;
}

std::optional<std::vector<platform::PortListing>> FakeSpooler::ListPorts() {
  Exclusive exclusive(*this);
  if (!Admit(SpoolerCall::ListPorts)) return std::nullopt;
  std::vector<platform::PortListing> ports;
  for (const auto& port : world_.ports) ports.push_back({port.name, port.monitorName});
  return ports;
}

bool FakeSpooler::ActsAsSpooler() const { return actsAsSpooler; }

bool FakeSpooler::ActsAsAnonymous() const { return actsAsAnonymous; }

void* FakeSpooler::RevertToSelf() {
  Exclusive exclusive(*this);
  if (std::exchange(actsAsSpooler, true)) return nullptr;
  actsAsAnonymous = false;
  ++world_.unbalancedReverts;
  return &actsAsSpooler;
}

bool FakeSpooler::Impersonate(void* token) {
  Exclusive exclusive(*this);
  if (token != &actsAsSpooler || !actsAsSpooler) {
    ++world_.staleHandleUses;
    Refuse(error::kInvalidHandle);
    return false;
  }
  if (!Admit(SpoolerCall::ReturnToClient)) return false;
  actsAsSpooler = false;
  --world_.unbalancedReverts;
  return true;
}

void FakeSpooler::ActAsAnonymous() {
  Exclusive exclusive(*this);
  if (std::exchange(actsAsSpooler, false)) --world_.unbalancedReverts;
  actsAsAnonymous = true;
}

}  // namespace ulvermon::fakes
