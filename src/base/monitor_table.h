#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>

// The structures that cross the DLL boundary, in our own types. platform/win32 checks them against the toolchain's.
namespace ulvermon {

using Bool = int32_t;
using Handle = void*;

struct DocInfo1 {
  const char16_t* docName;
  const char16_t* outputFile;
  const char16_t* datatype;
};

struct DocInfo2 {
  const char16_t* docName;
  const char16_t* outputFile;
  const char16_t* datatype;
  uint32_t mode;
  uint32_t jobId;
};

struct DocInfo3 {
  const char16_t* docName;
  const char16_t* outputFile;
  const char16_t* datatype;
  uint32_t flags;
};

struct CommTimeouts {
  uint32_t readInterval;
  uint32_t readTotalMultiplier;
  uint32_t readTotalConstant;
  uint32_t writeTotalMultiplier;
  uint32_t writeTotalConstant;
};

// The spooler's MONITOR2: ours going up, and the port monitor's coming down. Entries that we neither offer nor call
// have no type.
struct MonitorTable {
  uint32_t cbSize;
  void* pfnEnumPorts;
  Bool (*pfnOpenPort)(Handle monitor, const char16_t* portName, Handle* port);
  Bool (*pfnOpenPortEx)(Handle monitor, Handle portMonitor, const char16_t* portName, const char16_t* printerName,
                        Handle* port, MonitorTable* below);
  Bool (*pfnStartDocPort)(Handle port, const char16_t* printerName, uint32_t jobId, uint32_t level,
                          const void* docInfo);
  Bool (*pfnWritePort)(Handle port, const uint8_t* buffer, uint32_t size, uint32_t* written);
  Bool (*pfnReadPort)(Handle port, uint8_t* buffer, uint32_t size, uint32_t* read);
  Bool (*pfnEndDocPort)(Handle port);
  Bool (*pfnClosePort)(Handle port);
  void* pfnAddPort;
  void* pfnAddPortEx;
  void* pfnConfigurePort;
  void* pfnDeletePort;
  Bool (*pfnGetPrinterDataFromPort)(Handle port, uint32_t controlId, const char16_t* valueName, const void* in,
                                    uint32_t inSize, void* out, uint32_t outSize, uint32_t* returned);
  Bool (*pfnSetPortTimeOuts)(Handle port, const CommTimeouts* timeouts, uint32_t reserved);
  void* pfnXcvOpenPort;
  void* pfnXcvDataPort;
  void* pfnXcvClosePort;
  void (*pfnShutdown)(Handle monitor);
  void* pfnSendRecvBidiDataFromPort;
};
static_assert(sizeof(MonitorTable) == 160);

// A full-sized copy of a table that may be shorter or longer than ours. Its cbSize is the number of bytes taken.
inline MonitorTable CopyMonitorTable(const MonitorTable* from) {
  MonitorTable copy{};
  const uint32_t size = std::min<uint32_t>(from->cbSize, sizeof copy);
  std::memcpy(&copy, from, size - size % sizeof(void*));  // half a pointer is no entry
  copy.cbSize = size;
  return copy;
}

}  // namespace ulvermon
