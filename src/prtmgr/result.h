#pragma once

#include <cstdint>

namespace ulvermon {

// What an operation of the printer manager answers: one of the values below, or a Windows error code that a port
// passed up.
using PrtMgrResult = uint32_t;

namespace prtmgr_result {

constexpr PrtMgrResult kOk = 0;
constexpr PrtMgrResult kNotStored = 2;
constexpr PrtMgrResult kNotMonitoring = 110;

constexpr PrtMgrResult kNotFound = 0x80000001;  // also: something that was needed could not be started or opened
constexpr PrtMgrResult kUnavailable = 0x80000002;
constexpr PrtMgrResult kBadArgument = 0x80000003;
constexpr PrtMgrResult kUnknownCode = 0x80000004;
constexpr PrtMgrResult kLockFailed = 0x80000005;
constexpr PrtMgrResult kTimeout = 0x80000006;
constexpr PrtMgrResult kNoHandle = 0x80000006;  // from PrtMgr_Open only
constexpr PrtMgrResult kTruncated = 0x80000007;
constexpr PrtMgrResult kNoValue = 0x80000008;
constexpr PrtMgrResult kBufferTooSmall = 0x80000009;
constexpr PrtMgrResult kBusy = 0x8000000C;
constexpr PrtMgrResult kNoRecord = 0x8000000E;
constexpr PrtMgrResult kAlreadyStarted = 0x8000000F;

constexpr PrtMgrResult kNotLocked = 0x80010000;
constexpr PrtMgrResult kStopped = 0x80010001;
constexpr PrtMgrResult kNotReady = 0x80010002;
constexpr PrtMgrResult kSendRefused = 0x80060001;
constexpr PrtMgrResult kFailed = 0x80060004;

}  // namespace prtmgr_result
}  // namespace ulvermon
