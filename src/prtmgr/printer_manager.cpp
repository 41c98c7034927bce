#include "prtmgr/printer_manager.h"

#include <exception>

#include "base/error_codes.h"
#include "logging/log.h"
#include "platform/last_error.h"
#include "prtmgr/handle.h"
#include "prtmgr/handle_list.h"
#include "prtmgr/ioctl.h"
#include "prtmgr/send_receive.h"

namespace ulvermon {
namespace {

using namespace prtmgr_result;

constexpr uint32_t kLockTimeoutMs = 1000;

// Runs an operation that may find no memory, or no event, to be had.
template <class Operation>
PrtMgrResult Guarded(PrtMgrResult whenExhausted, Operation operation) {
  try {
    return operation();
  } catch (const std::exception&) {
    return whenExhausted;
  }
}

PrtMgrResult RefuseOpen(PrtMgrResult result, const char16_t* portName) {
  WriteLog(kLogDetail, u"<-,,%08x,PrtMgr_Open,%s", result, Verbatim(portName));
  return result;
}

PrtMgrResult Unlock(CPrtMgrHandle& object) {
  if (object.Session().Unlock() != kOk) return kFailed;
  // A stop waits for the callbacks, so a callback cannot wait for the stop.
  const CPortContext& context = object.Context();
  if (!context.Registry().IsInCallback(context.HandleNumber())) object.Session().AwaitOrderedStop();
  return kOk;
}

}  // namespace

PrtMgrResult PrtMgr_Open(PrtMgrPortHandle& handle, const char16_t* portName) {
  CLogFrontUser logUser;
  WriteLog(kLogDetail, u"->,,,PrtMgr_Open,%s", Verbatim(portName));
  if (!portName || !handle.port) return RefuseOpen(kFailed, portName);

  std::shared_ptr<CPrtMgrHandle> object;
  try {
    object = HandleList_Add(*handle.port);
  } catch (const std::exception&) {
    return RefuseOpen(kNoHandle, portName);
  }

  const uint64_t number = object->Context().HandleNumber();
  if (const PrtMgrResult cause = Guarded(kBufferTooSmall, [&] { return object->Open(portName); }); cause != kOk) {
    object->Close();
    HandleList_Remove(number);
    WriteLog(kLogDetail, u"<-,,%08x,PrtMgr_Open,%s,<%08x>", kFailed, Verbatim(portName), cause);
    return kFailed;
  }
  handle.number = number;
  WriteLog(kLogDetail, u"<-,%X,%08x,PrtMgr_Open,%s", number, kOk, Verbatim(portName));
  return kOk;
}

PrtMgrResult PrtMgr_Close(const PrtMgrPortHandle& handle) {
  CLogFrontUser logUser;
  const uint64_t number = handle.number;
  WriteLog(kLogDetail, u"->,%X,,PrtMgr_Close,%d", number, number);
  const auto object = HandleList_Find(number);
  if (!object) {
    WriteLog(kLogDetail, u"<-,%X,%08x,PrtMgr_Close,%d,", number, kBadArgument, number);
    return kBadArgument;
  }
  const PrtMgrResult result = Guarded(kFailed, [&] { return object->Close() ? kOk : kFailed; });
  if (result == kOk) HandleList_Remove(number);
  WriteLog(kLogDetail, u"<-,%X,%08x,PrtMgr_Close,%d", number, result, number);
  return result;
}

PrtMgrResult PrtMgr_Lock(const PrtMgrPortHandle& handle, uint32_t /*timeoutMs*/) {
  CLogFrontUser logUser;
  const uint64_t number = handle.number;
  const auto logExit = [&](PrtMgrResult result) {
    WriteLog(kLogDetail, u"<-,%X,%08x,PrtMgr_Lock,%d,%d", number, result, number, kLockTimeoutMs);
    return result;
  };
  WriteLog(kLogDetail, u"->,%X,,PrtMgr_Lock,%d,%d", number, number, kLockTimeoutMs);
  auto object = HandleList_Find(number);
  if (!object) return logExit(kNotFound);

  const PrtMgrResult result = Guarded(kFailed, [&] { return object->Session().Lock(kLockTimeoutMs); });
  if (result == kOk) return logExit(kOk);

  object.reset();  // may be the last owner, and must not disturb the last error
  logExit(result == kTimeout ? kNotReady : kFailed);
  platform::SetLastErrorCode(result == kTimeout ? error::kTimeout : error::kNotReady);
  return kNotReady;
}

PrtMgrResult PrtMgr_Unlock(const PrtMgrPortHandle& handle) {
  CLogFrontUser logUser;
  const uint64_t number = handle.number;
  WriteLog(kLogDetail, u"->,%X,,PrtMgr_Unlock,%d", number, number);
  const auto object = HandleList_Find(number);
  const PrtMgrResult result = object ? Guarded(kFailed, [&] { return Unlock(*object); }) : kNotFound;
  WriteLog(kLogDetail, u"<-,%X,%08x,PrtMgr_Unlock,%d", number, result, number);
  return result;
}

PrtMgrResult PrtMgr_SendReceive(const PrtMgrPortHandle& handle, ByteView data, uint32_t* written, uint32_t replyId,
                                uint32_t timeoutMs, MutableByteView reply, uint32_t* replyLength) {
  CLogFrontUser logUser;
  const uint64_t number = handle.number;
  WriteLog(kLogDetail, u"->,%X,,PrtMgr_SendReceive,%d,%x,%d,%x,%08x,%x,%x,%d,%x", number, number, data.data(),
           data.size(), written, replyId, timeoutMs, reply.data(), reply.size(), replyLength);

  SendReceiveResult sent;
  const PrtMgrResult result = Guarded(kSendRefused, [&] {
    const auto object = HandleList_Find(number);
    if (!object) return kNotFound;
    if (object->Session().LockCount() == 0) return kNotLocked;
    sent = PrtMgrSendReceive(object->Context(), {data, timeoutMs, SendMode::WhenReady, replyId, reply});
    return sent.result;
  });
  if (written) *written = sent.written;
  if (replyLength) *replyLength = sent.replyLength;

  WriteLog(kLogDetail, u"<-,%X,%08x,PrtMgr_SendReceive,%d,%x,%d,%x,%08x,%x,%x,%d,%x", number, result, number,
           data.data(), data.size(), written, replyId, timeoutMs, reply.data(), reply.size(), replyLength);
  return result;
}

PrtMgrResult PrtMgr_Ioctl(const PrtMgrPortHandle& handle, uint32_t code, ByteView in, MutableByteView out,
                          uint32_t* returned) {
  return Guarded(kFailed, [&] { return Ioctl(handle.number, code, in, out, returned); });
}

PrtMgrResult PrtMgr_RegisterCallback(const PrtMgrPortHandle& handle, uint32_t eventId, EventCallback callback,
                                     void* context) {
  CLogFrontUser logUser;
  const auto registry = HandleList_Registry();
  if (!registry) return kNotFound;
  WriteLog(kLogDetail, u"--,%X,,PrtMgr_RegisterCallback,%d,%08x,%x,%x", handle.number, handle.number, eventId,
           reinterpret_cast<uintptr_t>(callback), context);
  return Guarded(kFailed, [&] { return registry->Register(handle.number, eventId, callback, context); });
}

PrtMgrResult PrtMgr_UnRegisterCallback(const PrtMgrPortHandle& handle, uint32_t eventId, EventCallback callback,
                                       void* context) {
  CLogFrontUser logUser;
  const auto registry = HandleList_Registry();
  if (!registry) return kNotFound;
  WriteLog(kLogDetail, u"--,%X,,PrtMgr_UnRegisterCallback,%d,%08x,%x,%x", handle.number, handle.number, eventId,
           reinterpret_cast<uintptr_t>(callback), context);
  return registry->Unregister(handle.number, eventId, callback, context);
}

}  // namespace ulvermon
