#pragma once

#include <atomic>
#include <cstdint>

#include "base/bytes.h"
#include "base/monitor_table.h"
#include "ports/port_arguments.h"
#include "ports/port_names.h"

namespace ulvermon {

// One port of the port monitor below, reached through our copy of that monitor's table. The driver's own ports use it
// for everything; parallel and USB ports open through it. A call for which the table has no entry, or that finds the
// port closed, calls nothing, and leaves ERROR_INVALID_HANDLE: callers retry on some errors, so an old one must not
// pass for this call's.
//
// It has no lock. Calls may come from any thread; the owner keeps Open, Close and the start and end of a document from
// overlapping each other, and Close from overlapping anything.
class CNextPortMonitor {
 public:
  // The table's two ways to open a port. Where both are there the plain one is taken.
  enum class Opening { PlainOnly, PlainOrExtended };

  // What one call below came to: whether the port below was called at all, and whether it said yes.
  struct Answer {
    bool reached = false;
    bool yes = false;
  };

  // Stays empty, and never opens, when a name or the table is missing.
  CNextPortMonitor(const PortArguments& arguments, Opening opening);
  CNextPortMonitor(const CNextPortMonitor&) = delete;
  CNextPortMonitor& operator=(const CNextPortMonitor&) = delete;
  ~CNextPortMonitor() { Close(); }

  const CPortNames& Names() const { return names_; }
  bool IsOpen() const { return open_; }
  Handle PortHandle() const { return port_; }
  // Whether the table has a way to open that this wrapper may take.
  bool CanOpen() const { return OpenEntry() != nullptr || OpenExEntry() != nullptr; }
  bool TakesRequests() const { return table_.pfnGetPrinterDataFromPort != nullptr; }

  // Closes first.
  bool Open();
  // Ends a document that StartDocument opened first. True when there was nothing to close.
  bool Close();

  // Carries a private control request. `outSize` stands apart from `out`, since a registration uses it as a flag.
  // `returned` is the size of the answer, as the port below gives it.
  Answer GetPrinterDataFromPort(uint32_t code, ByteView in, void* out, uint32_t outSize, uint32_t& returned) const;
  Answer SetPortTimeOuts(const CommTimeouts& timeouts) const;

  // The bare document calls, for an owner that keeps its own account of the document.
  Answer StartDocPort(const JobRequest& job) const;
  Answer WritePort(ByteView data, uint32_t& written) const;
  Answer ReadPort(MutableByteView buffer, uint32_t& read) const;
  Answer EndDocPort() const;

  // A document that the port below accepts here stays open until EndDocument, or until Close ends it.
  bool StartDocument(const JobRequest& job);
  void EndDocument();

 private:
  using OpenPort = decltype(MonitorTable::pfnOpenPort);
  using OpenPortEx = decltype(MonitorTable::pfnOpenPortEx);

  OpenPort OpenEntry() const { return table_.pfnOpenPort; }
  OpenPortEx OpenExEntry() const { return opening_ == Opening::PlainOrExtended ? table_.pfnOpenPortEx : nullptr; }

  template <class Entry, class... Args>
  Answer CallBelow(Entry entry, Args... args) const;

  Opening opening_;
  Handle monitor_ = nullptr;
  Handle portMonitor_ = nullptr;
  CPortNames names_;
  MonitorTable table_{};
  std::atomic<Handle> port_ = nullptr;
  bool open_ = false;
  bool documentOpen_ = false;
};

}  // namespace ulvermon
