#pragma once

#include "base/bytes.h"
#include "platform/transfer.h"
#include "platform/win32/win32.h"

// Transfers on a device that was opened for overlapped I/O.
namespace ulvermon::platform {

// For reading and writing, shared with no one. Null on failure.
UniqueHandle OpenOverlapped(const std::u16string& path, DWORD moreFlags);

Transfer WriteOverlapped(HANDLE device, ByteView data, uint32_t ms, CancelSignals cancel);
Transfer ReadOverlapped(HANDLE device, MutableByteView buffer, uint32_t ms, CancelSignals cancel);
Transfer ControlOverlapped(HANDLE device, DWORD code, ByteView in, MutableByteView out, uint32_t ms,
                           CancelSignals cancel);

}  // namespace ulvermon::platform
