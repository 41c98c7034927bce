#include "monitor/link/next_port_monitor.h"

#include <utility>

#include "base/error_codes.h"
#include "platform/last_error.h"

namespace ulvermon {

CNextPortMonitor::CNextPortMonitor(const PortArguments& arguments) {
  if (arguments.portName == nullptr || arguments.printerName == nullptr || arguments.below == nullptr) return;
  monitor_ = arguments.monitor;
  portMonitor_ = arguments.portMonitor;
  names_ = {arguments.portName, arguments.printerName};
  table_ = CopyMonitorTable(arguments.below);
}

template <class Entry, class... Args>
bool CNextPortMonitor::CallBelow(Entry entry, Args... args) const {
  const Handle port = port_;
  if (entry != nullptr && port != nullptr) return entry(port, args...) != 0;
  // Callers retry on certain errors, so an old one must not pass for this call's.
  platform::SetLastErrorCode(error::kInvalidHandle);
  return false;
}

bool CNextPortMonitor::Open() {
  Close();
  Handle port = nullptr;
  if (table_.pfnOpenPort != nullptr) {
    open_ = table_.pfnOpenPort(portMonitor_, names_.portName.c_str(), &port) != 0;
  } else if (table_.pfnOpenPortEx != nullptr) {
    open_ = table_.pfnOpenPortEx(monitor_, portMonitor_, names_.portName.c_str(), names_.printerName.c_str(), &port,
                                 &table_) != 0;
  }
  if (open_) port_ = port;
  return open_;
}

bool CNextPortMonitor::Close() {
  open_ = false;
  if (port_ == nullptr) return true;
  EndDocPort();
  const Handle port = port_.exchange(nullptr);
  return table_.pfnClosePort != nullptr && table_.pfnClosePort(port) != 0;
}

bool CNextPortMonitor::GetPrinterDataFromPort(uint32_t code, ByteView in, void* out, uint32_t outSize) const {
  uint32_t returned = 0;
  return CallBelow(table_.pfnGetPrinterDataFromPort, code, nullptr, in.data(), static_cast<uint32_t>(in.size()), out,
                   outSize, &returned);
}

bool CNextPortMonitor::StartDocPort(const JobRequest& job) {
  if (!CallBelow(table_.pfnStartDocPort, job.printerName, job.id, job.level, job.docInfo)) return false;
  documentOpen_ = true;
  return true;
}

bool CNextPortMonitor::WritePort(ByteView data, uint32_t& written) const {
  return CallBelow(table_.pfnWritePort, data.data(), static_cast<uint32_t>(data.size()), &written);
}

void CNextPortMonitor::EndDocPort() {
  if (std::exchange(documentOpen_, false)) CallBelow(table_.pfnEndDocPort);
}

}  // namespace ulvermon
