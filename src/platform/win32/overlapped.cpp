#include "platform/win32/overlapped.h"

#include <vector>

namespace ulvermon::platform {
namespace {

// Begins a transfer with `start` and sees it to its end. Whatever can throw comes before the start.
template <class Start>
Transfer RunOverlapped(HANDLE device, uint32_t ms, CancelSignals cancel, Start start) {
  const Event finished;
  OVERLAPPED overlapped{};
  overlapped.hEvent = finished.native().handle.get();
  std::vector<HANDLE> wakers{overlapped.hEvent};
  for (const Event* signal : cancel) wakers.push_back(signal->native().handle.get());

  if (!start(&overlapped)) {
    const DWORD error = GetLastError();
    if (error != ERROR_IO_PENDING) return {Transfer::End::Refused, 0, error};
    if (WaitForMultipleObjects(static_cast<DWORD>(wakers.size()), wakers.data(), FALSE, ms) != WAIT_OBJECT_0) {
      CancelIoEx(device, &overlapped);
    }
  }

  DWORD count = 0;
  if (GetOverlappedResult(device, &overlapped, &count, TRUE)) return {Transfer::End::Done, count};
  const DWORD error = GetLastError();
  return {error == ERROR_OPERATION_ABORTED ? Transfer::End::GivenUp : Transfer::End::Failed, count, error};
}

}  // namespace

UniqueHandle OpenOverlapped(const std::u16string& path, DWORD moreFlags) {
  return OwnFileHandle(CreateFileW(Wide(path), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                                   FILE_FLAG_OVERLAPPED | moreFlags, nullptr));
}

Transfer WriteOverlapped(HANDLE device, ByteView data, uint32_t ms, CancelSignals cancel) {
  return RunOverlapped(device, ms, cancel, [&](OVERLAPPED* overlapped) {
    return WriteFile(device, data.data(), static_cast<DWORD>(data.size()), nullptr, overlapped);
  });
}

Transfer ReadOverlapped(HANDLE device, MutableByteView buffer, uint32_t ms, CancelSignals cancel) {
  return RunOverlapped(device, ms, cancel, [&](OVERLAPPED* overlapped) {
    return ReadFile(device, buffer.data(), static_cast<DWORD>(buffer.size()), nullptr, overlapped);
  });
}

Transfer ControlOverlapped(HANDLE device, DWORD code, ByteView in, MutableByteView out, uint32_t ms,
                           CancelSignals cancel) {
  return RunOverlapped(device, ms, cancel, [&](OVERLAPPED* overlapped) {
    return DeviceIoControl(device, code, const_cast<uint8_t*>(in.data()), static_cast<DWORD>(in.size()), out.data(),
                           static_cast<DWORD>(out.size()), nullptr, overlapped);
  });
}

}  // namespace ulvermon::platform
