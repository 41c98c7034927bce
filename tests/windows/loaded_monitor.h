#pragma once

#include <stdexcept>

#include "base/monitor_table.h"
#include "base/text.h"
#include "platform/library.h"

namespace ulvermon::host {

// The very Ulvermon.dll that ships, loaded and asked for its table as the spooler does it. Throws when it cannot be.
class LoadedMonitor {
 public:
  LoadedMonitor() : library_(platform::Library::Load(u"" ULVERMON_DLL)) {
    if (!library_) throw std::runtime_error("cannot load " ULVERMON_DLL);
    const auto initialize = library_->Find<MonitorTable*(void* init, Handle* monitor)>("InitializePrintMonitor2");
    if (initialize == nullptr) throw std::runtime_error("InitializePrintMonitor2 is not exported");
    table_ = initialize(nullptr, &monitor_);
  }
  LoadedMonitor(const LoadedMonitor&) = delete;
  ~LoadedMonitor() { table_->pfnShutdown(monitor_); }

  const MonitorTable* operator->() const { return table_; }

 private:
  std::optional<platform::Library> library_;
  Handle monitor_ = nullptr;
  MonitorTable* table_ = nullptr;
};

}  // namespace ulvermon::host
