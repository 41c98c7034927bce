/*
 * Plain constants with the values that winerror.h gives the matching ERROR_ names, so code can set
 * and compare them without including windows.h; being fixed by Windows, the numbers must not be
 * changed or reused for conditions of our own.
 */
#pragma once

#include <cstdint>

// The Windows error codes that the monitor sets or tells apart.
namespace ulvermon::error {

constexpr uint32_t kSuccess = 0;
constexpr uint32_t kFileNotFound = 2;
constexpr uint32_t kAccessDenied = 5;
constexpr uint32_t kInvalidHandle = 6;
constexpr uint32_t kNotEnoughMemory = 8;
constexpr uint32_t kNotReady = 21;
constexpr uint32_t kGenFailure = 31;
constexpr uint32_t kPrintCancelled = 63;
constexpr uint32_t kInvalidParameter = 87;
constexpr uint32_t kInsufficientBuffer = 122;
constexpr uint32_t kPortNotSet = 642;
constexpr uint32_t kIoDevice = 1117;
constexpr uint32_t kPortUnreachable = 1234;
constexpr uint32_t kTimeout = 1460;
constexpr uint32_t kInvalidPrintMonitor = 3007;
constexpr uint32_t kPrintMonitorInUse = 3008;
constexpr uint32_t kPrinterNotFound = 3012;

}  // namespace ulvermon::error
