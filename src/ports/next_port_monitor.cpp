#include "ports/next_port_monitor.h"

#include <utility>

#include "base/error_codes.h"
#include "platform/last_error.h"

namespace ulvermon {

CNextPortMonitor::CNextPortMonitor(const PortArguments& arguments, Opening opening) : opening_(opening) {
  if (arguments.portName == nullptr || arguments.printerName == nullptr || arguments.below == nullptr) return;
  monitor_ = arguments.monitor;
  portMonitor_ = arguments.portMonitor;
  names_ = {arguments.portName, arguments.printerName};
  table_ = CopyMonitorTable(arguments.below);
}

template <class Entry, class... Args>
CNextPortMonitor::Answer CNextPortMonitor::CallBelow(Entry entry, Args... args) const {
  const Handle port = port_;
  if (entry != nullptr && port != nullptr) return {.reached = true, .yes = entry(port, args...) != 0};
  platform::SetLastErrorCode(error::kInvalidHandle);
  return {};
}

bool CNextPortMonitor::Open() {
  Close();
  Handle port = nullptr;
  if (const OpenPort open = OpenEntry()) {
    open_ = open(portMonitor_, names_.portName.c_str(), &port) != 0;
  } else if (const OpenPortEx openEx = OpenExEntry()) {
    open_ = openEx(monitor_, portMonitor_, names_.portName.c_str(), names_.printerName.c_str(), &port, &table_) != 0;
  }
  if (open_) port_ = port;
  return open_;
}

bool CNextPortMonitor::Close() {
  open_ = false;
  if (port_ == nullptr) return true;
  EndDocument();
  const Handle port = port_.exchange(nullptr);
  return table_.pfnClosePort != nullptr && table_.pfnClosePort(port) != 0;
}

CNextPortMonitor::Answer CNextPortMonitor::GetPrinterDataFromPort(uint32_t code, ByteView in, void* out,
                                                                  uint32_t outSize, uint32_t& returned) const {
  returned = 0;
  return CallBelow(table_.pfnGetPrinterDataFromPort, code, nullptr, in.data(), static_cast<uint32_t>(in.size()), out,
                   outSize, &returned);
}

CNextPortMonitor::Answer CNextPortMonitor::SetPortTimeOuts(const CommTimeouts& timeouts) const {
  return CallBelow(table_.pfnSetPortTimeOuts, &timeouts, uint32_t{0});
}

CNextPortMonitor::Answer CNextPortMonitor::StartDocPort(const JobRequest& job) const {
  return CallBelow(table_.pfnStartDocPort, job.printerName, job.id, job.level, job.docInfo);
}

CNextPortMonitor::Answer CNextPortMonitor::WritePort(ByteView data, uint32_t& written) const {
  return CallBelow(table_.pfnWritePort, data.data(), static_cast<uint32_t>(data.size()), &written);
}

CNextPortMonitor::Answer CNextPortMonitor::ReadPort(MutableByteView buffer, uint32_t& read) const {
  return CallBelow(table_.pfnReadPort, buffer.data(), static_cast<uint32_t>(buffer.size()), &read);
}

CNextPortMonitor::Answer CNextPortMonitor::EndDocPort() const { return CallBelow(table_.pfnEndDocPort); }

bool CNextPortMonitor::StartDocument(const JobRequest& job) {
  if (!StartDocPort(job).yes) return false;
  documentOpen_ = true;
  return true;
}

void CNextPortMonitor::EndDocument() {
  if (std::exchange(documentOpen_, false)) EndDocPort();
}

}  // namespace ulvermon
