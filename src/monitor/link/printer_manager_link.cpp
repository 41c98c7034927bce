#include "monitor/link/printer_manager_link.h"

#include "platform/last_error.h"

namespace ulvermon {
namespace {

constexpr uint32_t kLockTime = 1000;

bool Succeeded(PrtMgrResult result) { return result == prtmgr_result::kOk; }

}  // namespace

bool PrinterManagerLink::Connect() {
  return handle_.number != 0 || Succeeded(PrtMgr_Open(handle_, names_.portName.c_str()));
}

void PrinterManagerLink::Disconnect() {
  if (handle_.number == 0) return;
  PrtMgr_Close(handle_);
  handle_.number = 0;
}

void PrinterManagerLink::Register(uint32_t eventId, const EventRegistration& registration) {
  PrtMgr_RegisterCallback(handle_, eventId, registration.callback, registration.context);
}

void PrinterManagerLink::Unregister(uint32_t eventId, const EventRegistration& registration) {
  PrtMgr_UnRegisterCallback(handle_, eventId, registration.callback, registration.context);
}

bool PrinterManagerLink::LockPort() { return Succeeded(PrtMgr_Lock(handle_, kLockTime)); }

std::optional<uint32_t> PrinterManagerLink::Call(uint32_t code, ByteView in, MutableByteView out) {
  uint32_t returned = 0;
  if (!Succeeded(PrtMgr_Ioctl(handle_, code, in, out, &returned))) return std::nullopt;
  return returned;
}

bool PrinterManagerLink::StartDocument(const JobRequest& job) {
  if (!port_->IsServiceMode() && port_->StartDocPort(job.printerName, job.id, job.level, job.docInfo)) {
    port_->SetDocumentStarted(true);
    return true;
  }
  // The send engine has opened the job already, and would refuse every other for as long as it stays open.
  const uint32_t cause = platform::LastError();
  SendCommand({PH_COMMAND_ASYNC_ABORT, job.id});
  platform::SetLastErrorCode(cause);
  return false;
}

bool PrinterManagerLink::Write(ByteView data, uint32_t& written) {
  return Succeeded(PrtMgr_SendReceive(handle_, data, &written));
}

void PrinterManagerLink::EndDocument() {
  if (port_->IsServiceMode() || !port_->IsDocumentStarted()) return;
  port_->EndDocPort();
  port_->SetDocumentStarted(false);
}

}  // namespace ulvermon
