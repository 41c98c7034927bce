#pragma once

#include <atomic>
#include <cstdint>

#include "base/bytes.h"
#include "base/monitor_table.h"
#include "monitor/link/port_arguments.h"
#include "monitor/link/port_names.h"

namespace ulvermon {

// One port of the port monitor below, reached through our copy of that monitor's table. A call for which the table
// has no entry, or that finds the port closed, fails without calling anything.
//
// It has no lock. Requests and writes may come from any thread; the owner keeps Open, Close and the start and end of a
// document from overlapping each other, and Close from overlapping anything.
class CNextPortMonitor {
 public:
  // Stays empty, and never opens, when a name or the table is missing.
  explicit CNextPortMonitor(const PortArguments& arguments);
  CNextPortMonitor(const CNextPortMonitor&) = delete;
  CNextPortMonitor& operator=(const CNextPortMonitor&) = delete;
  ~CNextPortMonitor() { Close(); }

  const CPortNames& Names() const { return names_; }
  bool IsOpen() const { return open_; }

  // Closes first.
  bool Open();
  // Ends an open document first. True when there was nothing to close.
  bool Close();

  // Carries a private control request. `outSize` stands apart from `out`, since a registration uses it as a flag.
  bool GetPrinterDataFromPort(uint32_t code, ByteView in, void* out, uint32_t outSize) const;

  bool StartDocPort(const JobRequest& job);
  bool WritePort(ByteView data, uint32_t& written) const;
  void EndDocPort();

 private:
  template <class Entry, class... Args>
  bool CallBelow(Entry entry, Args... args) const;

  Handle monitor_ = nullptr;
  Handle portMonitor_ = nullptr;
  CPortNames names_;
  MonitorTable table_{};
  std::atomic<Handle> port_ = nullptr;
  bool open_ = false;
  bool documentOpen_ = false;
};

}  // namespace ulvermon
