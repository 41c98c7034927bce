#include "fakes/port_monitor.h"

#include <algorithm>
#include <new>
#include <utility>

#include "base/error_codes.h"
#include "base/format.h"
#include "base/text.h"
#include "platform/last_error.h"

namespace ulvermon::fakes {
namespace {

using platform::Locked;
using platform::Unlocked;

constexpr uint32_t kPowerOff = 3;
constexpr uint32_t kAsbPaperOut = 0xC0008;  // and off line

bool Refuse(uint32_t code) {
  platform::SetLastErrorCode(code);
  return false;
}

uint32_t WordAt(ByteView bytes, size_t index) { return ReadLittleEndian<uint32_t>(bytes, index * 4).value_or(0); }

bool Answer(MutableByteView out, ByteView value, uint32_t* returned) {
  if (CopyBytes(out, value) < value.size()) return Refuse(error::kInsufficientBuffer);
  if (returned != nullptr) *returned = static_cast<uint32_t>(value.size());
  return true;
}

// Hands an event to whoever registered for it, if anyone did.
void Deliver(const EventRegistration& registration, uint32_t eventId, ByteView data) {
  if (registration.callback != nullptr) registration.callback(registration.context, eventId, data.data(), data.size());
}

}  // namespace

FakePortMonitor::FakePortMonitor()
    : properties_{{u"/Id.IsVoran", u"QX-K420"},           {u"/PortType", u"USB"},
                  {u"/Id.CustomValue.Column.Mode", u"1"}, {u"/Id.FontInformation", u"LATIN"},
                  {u"/Port.DeflateSupport", u"9"},        {u"/Port.Resolution", u"1"},
                  {u"NotifyUserOnError", u"0"},           {u"DeleteJobOnError", u"1"}} {
  table_.cbSize = sizeof table_;
  table_.pfnOpenPort = [](Handle self, const char16_t*, Handle* port) -> Bool { return Self(self).OpenPort(port); };
  table_.pfnClosePort = [](Handle self) -> Bool { return Self(self).ClosePort(); };
  table_.pfnStartDocPort = [](Handle self, const char16_t*, uint32_t jobId, uint32_t, const void*) -> Bool {
    return Self(self).StartDocument(jobId);
  };
  table_.pfnWritePort = [](Handle self, const uint8_t* buffer, uint32_t size, uint32_t* written) -> Bool {
    return Self(self).Write({buffer, size}, written);
  };
  table_.pfnReadPort = [](Handle, uint8_t*, uint32_t, uint32_t*) -> Bool { return Refuse(error::kNotReady); };
  table_.pfnEndDocPort = [](Handle self) -> Bool { return Self(self).EndDocument(); };
  table_.pfnGetPrinterDataFromPort = [](Handle self, uint32_t code, const char16_t*, const void* in, uint32_t inSize,
                                        void* out, uint32_t outSize, uint32_t* returned) -> Bool {
    return Self(self).Control(code, {static_cast<const uint8_t*>(in), inSize}, out, outSize, returned);
  };
}

// ---- The test's side ----

template <class Change>
void FakePortMonitor::Alter(Change change) {
  const Locked locked(lock_);
  change();
  changed_.NotifyAll();
}

void FakePortMonitor::SetPageTime(uint32_t ms) {
  Alter([&] { pageTime_ = ms; });
}

void FakePortMonitor::RunOutOfPaperAfter(uint32_t pages) {
  Alter([&] { pagesLeft_ = pages; });
}

void FakePortMonitor::LoadPaper() {
  Alter([&] {
    asb_ = 0;
    pagesLeft_ = kAlways;
  });
  ReportStatus();
}

void FakePortMonitor::FailNextPage() {
  Alter([&] { failNextPage_ = true; });
}

void FakePortMonitor::Stall(bool on) {
  Alter([&] { stalled_ = on; });
}

void FakePortMonitor::SetPower(bool on) { SetPowerState(on ? 0 : kPowerOff); }

void FakePortMonitor::SetPowerState(uint32_t state) {
  Alter([&] { power_ = state; });
  EmitWords(PHE_PORT_POWER, {state});
}

void FakePortMonitor::LosePort() {
  Alter([&] { jobs_.clear(); });
  EmitWords(PHE_COMMAND_ASYNC, {job_notice::kPortLost});
}

// Whoever reports last reports the status as it is then, as a printer's one status channel would: a report that was
// decided before paper came back must not arrive after the report of its return.
void FakePortMonitor::ReportStatus() {
  const Locked reporting(reportLock_);
  const uint32_t asb = [this] {
    const Locked locked(lock_);
    return asb_;
  }();
  EmitWords(PHE_DATA_ASB, {asb});
}

void FakePortMonitor::SetDeviceState(uint32_t state) {
  Alter([&] { deviceState_ = state; });
  EmitWords(PHE_ID_DEVICE_STATE, {state});
}

void FakePortMonitor::SetProperty(const std::u16string& name, std::optional<std::u16string> value) {
  const Locked locked(lock_);
  properties_.erase(name);
  if (value) properties_[name] = std::move(*value);
}

std::optional<std::u16string> FakePortMonitor::Property(const std::u16string& name) const {
  const Locked locked(lock_);
  const auto found = properties_.find(name);
  if (found == properties_.end()) return std::nullopt;
  return found->second;
}

void FakePortMonitor::Fail(PortCall call, uint32_t error, uint32_t times) {
  Alter([&] { faults_[call] = {error, times}; });
}

void FakePortMonitor::SetAnswer(uint32_t code, std::optional<Bytes> answer) {
  const Locked locked(lock_);
  answers_.erase(code);
  if (answer) answers_[code] = std::move(*answer);
}

void FakePortMonitor::HoldElsewhere(bool on) {
  Alter([&] { heldElsewhere_ = on; });
}

void FakePortMonitor::BlockWrites(bool on) {
  Alter([&] { writesBlocked_ = on; });
}

void FakePortMonitor::BlockOpens(bool on) {
  Alter([&] { opensBlocked_ = on; });
}

void FakePortMonitor::ThrowFromNextClose() {
  Alter([&] { throwFromClose_ = true; });
}

void FakePortMonitor::KeepNoHistory() {
  Alter([&] { keepHistory_ = false; });
}

EventRegistration FakePortMonitor::RegisteredFor(uint32_t eventId) const {
  const Locked locked(lock_);
  EventRegistration registration{};
  for (const auto& [id, candidate] : registrations_) {
    if (id == eventId) registration = candidate;
  }
  return registration;
}

void FakePortMonitor::Emit(uint32_t eventId, ByteView data, std::optional<uint32_t> registeredId) {
  Deliver(RegisteredFor(registeredId.value_or(eventId)), eventId, data);
}

void FakePortMonitor::EmitWords(uint32_t eventId, std::initializer_list<uint32_t> words) {
  TakeUpEvent(eventId, words)();
}

std::function<void()> FakePortMonitor::TakeUpEvent(uint32_t eventId, std::initializer_list<uint32_t> words) {
  Bytes data;
  for (const uint32_t word : words) AppendLittleEndian(data, word);
  return [eventId, data = std::move(data), registration = RegisteredFor(eventId)] {
    Deliver(registration, eventId, data);
  };
}

std::vector<std::string> FakePortMonitor::TakeCalls() {
  const Locked locked(lock_);
  return std::exchange(calls_, {});
}

Bytes FakePortMonitor::Received() const {
  const Locked locked(lock_);
  return received_;
}

Bytes FakePortMonitor::Paper() const {
  const Locked locked(lock_);
  return paper_;
}

uint32_t FakePortMonitor::JobsPrinted() const {
  const Locked locked(lock_);
  return jobsPrinted_;
}

const uint8_t* FakePortMonitor::LastWriteAddress() const {
  const Locked locked(lock_);
  return lastWriteAddress_;
}

bool FakePortMonitor::IsOpen() const {
  const Locked locked(lock_);
  return open_;
}

int FakePortMonitor::LocksHeld() const {
  const Locked locked(lock_);
  return locksHeld_;
}

std::vector<uint32_t> FakePortMonitor::Registrations() const {
  const Locked locked(lock_);
  std::vector<uint32_t> ids;
  for (const auto& registration : registrations_) ids.push_back(registration.first);
  return ids;
}

// ---- The monitor's side ----

bool FakePortMonitor::Admit(PortCall call) {
  const auto fault = faults_.find(call);
  if (fault == faults_.end() || fault->second.times == 0) return true;
  if (fault->second.times != kAlways) --fault->second.times;
  return Refuse(fault->second.error);
}

void FakePortMonitor::Note(std::string call) {
  if (keepHistory_) calls_.push_back(std::move(call));
}

FakePortMonitor::Job* FakePortMonitor::FindJob(uint32_t jobId) {
  const auto found = std::ranges::find(jobs_, jobId, &Job::id);
  return found == jobs_.end() ? nullptr : &*found;
}

bool FakePortMonitor::OpenPort(Handle* port) {
  const Locked locked(lock_);
  Note("open");
  changed_.WaitFor(lock_, kInfinite, [&] { return !opensBlocked_; });
  if (!Admit(PortCall::Open)) return false;
  if (!printer_.Start("fake printer", [this] { RunPrinter(); })) return Refuse(error::kAccessDenied);
  open_ = true;
  *port = this;
  return true;
}

bool FakePortMonitor::ClosePort() {
  bool fail = false;
  Alter([&] {
    Note("close");
    open_ = false;
    jobs_.clear();
    fail = std::exchange(throwFromClose_, false);
  });
  printer_.Join();
  if (fail) throw std::bad_alloc();
  return true;
}

bool FakePortMonitor::StartDocument(uint32_t jobId) {
  const Locked locked(lock_);
  Note("start doc " + std::to_string(jobId));
  if (Admit(PortCall::StartDoc)) return true;
  std::erase_if(jobs_, [&](const Job& job) { return job.id == jobId; });
  return false;
}

bool FakePortMonitor::Write(ByteView data, uint32_t* written) {
  const Locked locked(lock_);
  if (keepHistory_) Note("write " + std::to_string(data.size()));
  *written = 0;
  lastWriteAddress_ = data.data();
  changed_.WaitFor(lock_, kInfinite, [&] { return !writesBlocked_ || FindJob(writingJob_) == nullptr; });
  if (!Admit(PortCall::Write)) return false;
  Job* job = FindJob(writingJob_);
  if (job == nullptr) return Refuse(error::kPrintCancelled);
  if (keepHistory_) {
    Append(job->data, data);
    Append(received_, data);
  }
  *written = static_cast<uint32_t>(data.size());
  return true;
}

bool FakePortMonitor::EndDocument() {
  Alter([&] { Note("end doc"); });
  return true;
}

bool FakePortMonitor::Control(uint32_t code, ByteView in, void* out, uint32_t outSize, uint32_t* returned) {
  const Locked locked(lock_);
  if (!open_) return Refuse(error::kInvalidHandle);
  const MutableByteView answer(static_cast<uint8_t*>(out), out != nullptr ? outSize : 0);
  if (const auto set = answers_.find(code); set != answers_.end()) return Answer(answer, set->second, returned);
  switch (code) {
    case PH_PORT_LOCK:
      return LockPort();
    case PH_PORT_UNLOCK:
      Note("unlock");
      --locksHeld_;
      return true;
    case PH_JOB_STATE:
      Note("state " + std::to_string(WordAt(in, 0)));
      return true;
    case PH_COMMAND_ASYNC:
      return Command(in);
    case PH_GET_DEVICE_STATE:
      return Answer(answer, ImageOf(deviceState_), returned);
    case PH_GET_ASB:
      return Answer(answer, ImageOf(asb_), returned);
    case PH_GET_ASB_INK:
      return Answer(answer, ImageOf(uint32_t{0}), returned);
    case PH_GET_PORT_POWER:
      return Answer(answer, ImageOf(power_), returned);
    case PH_GET_PROPERTY_DATA:
    case PH_GET_PROPERTY_NUMBER:
    case PH_GET_PROPERTY_STRING:
      return ReadProperty(code, in, answer, returned);
    case PH_SET_PROPERTY_NUMBER:
    case PH_SET_PROPERTY_STRING:
      return WriteProperty(code, in);
    default:
      return Subscribe(code, in, outSize == 1);
  }
}

bool FakePortMonitor::LockPort() {
  Note("lock");
  if (!Admit(PortCall::Lock)) return false;
  if (!changed_.WaitFor(lock_, kLockWait, [this] { return !heldElsewhere_; })) return Refuse(error::kTimeout);
  ++locksHeld_;
  return true;
}

bool FakePortMonitor::Command(ByteView record) {
  std::string call = "async";
  for (size_t i = 0; i < record.size() / 4; ++i) call += " " + std::to_string(WordAt(record, i));
  Note(std::move(call));
  changed_.NotifyAll();

  const uint32_t jobId = WordAt(record, 1);
  switch (WordAt(record, 0)) {
    case PH_COMMAND_ASYNC_START:
      if (!Admit(PortCall::AsyncStart)) return false;
      jobs_.push_back({.id = jobId});
      writingJob_ = jobId;
      return true;
    case PH_COMMAND_ASYNC_LEAD:
      if (!Admit(PortCall::Lead)) return false;
      if (Job* job = FindJob(writingJob_)) job->paged = true;
      return true;
    case PH_COMMAND_ASYNC_EOP:
      if (!Admit(PortCall::EndOfJob)) return false;
      if (Job* job = FindJob(jobId)) job->complete = true;
      return true;
    case PH_COMMAND_ASYNC_RESEND:
      if (Job* job = FindJob(jobId)) job->resent = std::exchange(job->failed, false);
      return true;
    case PH_COMMAND_ASYNC_ABORT:
      std::erase_if(jobs_, [&](const Job& job) { return job.id == jobId; });
      return true;
    default:
      return Refuse(error::kInvalidParameter);
  }
}

bool FakePortMonitor::ReadProperty(uint32_t code, ByteView in, MutableByteView out, uint32_t* returned) {
  const std::u16string name = TextFromBytes(in);
  if (in.size() != BytesFromText(name).size()) return Refuse(error::kInvalidParameter);
  const std::optional<std::u16string> value = Property(name);
  if (!value) return Refuse(error::kFileNotFound);
  if (code == PH_GET_PROPERTY_STRING) return Answer(out, BytesFromText(*value), returned);
  const int32_t number = ParseInt(*value).value;
  return Answer(out, Slice(ImageOf(number), 0, code == PH_GET_PROPERTY_DATA ? 1 : sizeof number), returned);
}

bool FakePortMonitor::WriteProperty(uint32_t code, ByteView in) {
  const std::u16string name = TextFromBytes(in);
  const ByteView rest = Slice(in, BytesFromText(name).size());
  const bool isNumber = code == PH_SET_PROPERTY_NUMBER;
  const std::u16string value = isNumber ? Format(u"%d", WordAt(rest, 0)) : TextFromBytes(rest);
  // A text is followed by one more terminator.
  if (rest.size() != (isNumber ? 4 : BytesFromText(value).size() + 2)) return Refuse(error::kInvalidParameter);
  Note("set " + ToUtf8(name + u"=" + value));
  properties_[name] = value;
  return true;
}

bool FakePortMonitor::Subscribe(uint32_t eventId, ByteView in, bool remove) {
  EventRegistration registration{};
  if (in.size() != sizeof registration) return Refuse(error::kInvalidParameter);
  CopyBytes(MutableImageOf(registration), in);
  if (remove) {
    std::erase_if(registrations_, [&](const auto& entry) {
      return entry.first == eventId && entry.second.context == registration.context;
    });
  } else {
    registrations_.emplace_back(eventId, registration);
  }
  return true;
}

// ---- The printer's thread, which holds the lock except while it waits or reports ----

void FakePortMonitor::RunPrinter() {
  const Locked locked(lock_);
  const auto hasNews = [this] { return !jobs_.empty() && jobs_.front().complete && !jobs_.front().announced; };
  for (;;) {
    changed_.WaitFor(lock_, kInfinite, [&] { return !open_ || hasNews() || CanPrint(); });
    if (!open_) return;
    if (hasNews()) {
      jobs_.front().announced = true;
      Notify(job_notice::kAllWritten, jobs_.front().id, 1);
    } else if (std::exchange(failNextPage_, false) || pagesLeft_ == 0) {
      FailPage();
    } else {
      PrintPage();
    }
  }
}

bool FakePortMonitor::CanPrint() const {
  if (jobs_.empty() || stalled_ || (power_ & kPowerOff) == kPowerOff) return false;
  const Job& job = jobs_.front();
  return job.announced && !job.failed && !(job.resent && pagesLeft_ == 0);
}

void FakePortMonitor::PrintPage() {
  const uint32_t jobId = jobs_.front().id;
  if (changed_.WaitFor(lock_, pageTime_, [&] { return !CanPrint() || jobs_.front().id != jobId; })) return;

  Job& job = jobs_.front();
  const ByteView rest = Slice(job.data, job.printed);
  const ByteView page(rest.begin(), job.paged ? std::ranges::find(rest, kPageMark) : rest.end());
  Append(paper_, page);
  job.printed += page.size() + 1;
  job.resent = false;
  if (pagesLeft_ != kAlways && pagesLeft_ != 0) --pagesLeft_;
  if (job.printed < job.data.size()) return;

  jobs_.pop_front();
  ++jobsPrinted_;
  Notify(job_notice::kPrinted, jobId, 0);
}

void FakePortMonitor::FailPage() {
  const uint32_t jobId = jobs_.front().id;
  jobs_.front().failed = true;
  if (pagesLeft_ == 0) {
    asb_ = kAsbPaperOut;
    const Unlocked unlocked(lock_);
    ReportStatus();
  }
  Notify(job_notice::kPrintError, jobId, 1);
}

void FakePortMonitor::Notify(uint32_t kind, uint32_t jobId, uint32_t pending) {
  const Unlocked unlocked(lock_);
  EmitWords(PHE_COMMAND_ASYNC, {kind, jobId, 0, pending, 0});
}

}  // namespace ulvermon::fakes
