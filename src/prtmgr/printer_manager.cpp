/*
 * Runs a client's calls on a port handle: finds the handle object by its number, works on its
 * session or send engine, and logs the call. PrtMgr_Open puts the object in the handle list and
 * PrtMgr_Close takes it out; in between, PrtMgr_SendReceive needs a lock to be held. A local
 * shared_ptr keeps the object alive during the work, even if another thread closes the handle
 * meanwhile. The work is a lambda given to Guarded or Traced with a fallback result, and Traced
 * also takes one that writes the exit line.
 */
#include "prtmgr/printer_manager.h"

#include <cstdint>
#include <memory>

#include "base/error_codes.h"
#include "base/guarded_call.h"
#include "logging/log.h"
#include "platform/last_error.h"
#include "prtmgr/handle.h"
#include "prtmgr/handle_list.h"
#include "prtmgr/ioctl.h"
#include "prtmgr/send_receive.h"

namespace ulvermon {
namespace {

using namespace prtmgr_result;

// PrtMgr_Lock waits with this limit and logs it, whatever time-out its caller gave.
constexpr uint32_t kLockTimeoutMs = 1000;

// The registry's user count is held by the handles, so a callback can be registered only while one is open.
template <class Change>
PrtMgrResult ChangeCallbacks(const char16_t* line, const PrtMgrPortHandle& handle, uint32_t eventId,
                             EventCallback callback, void* context, Change change) {
  CLogFrontUser logUser;
  return Guarded(
      [&] {
        const auto registry = HandleList_Registry();
        if (!registry) return kNotFound;
        // The format in line must take the handle number twice, then the event, the callback's
        // address and the context.
        WriteLog(kLogDetail, line, handle.number, handle.number, eventId, reinterpret_cast<uintptr_t>(callback),
                 context);
        return change(*registry);
      },
      kFailed);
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
  std::shared_ptr<CPrtMgrHandle> object;
  PrtMgrResult cause = kOk;  // the handle's own open's, when that failed

  const auto open = [&] {
    if (!portName || !handle.port) return kFailed;
    // A failed Add leaves object null and answers kNoHandle, which tells it apart from a failed
    // Open, answered with kFailed.
    object = Guarded([&] { return HandleList_Add(*handle.port); }, nullptr);
    if (!object) return kNoHandle;
    const uint64_t number = object->Context().HandleNumber();
    cause = Guarded([&] { return object->Open(portName); }, kBufferTooSmall);
    if (cause != kOk) {
      // Undoes the Add, so that a failed open leaves no entry in the list. handle.number is not
      // written until Open has succeeded, so the caller's old value stays.
      object->Close();
      HandleList_Remove(number);
      return kFailed;
    }
    handle.number = number;
    return kOk;
  };
  const auto exit = [&](PrtMgrResult result) {
    // cause differs from kOk only when the object's own Open failed; a missing name or port, or a
    // failed Add, takes the last form.
    if (result == kOk) {
      WriteLog(kLogDetail, u"<-,%X,%08x,PrtMgr_Open,%s", handle.number, result, Verbatim(portName));
    } else if (cause != kOk) {
      WriteLog(kLogDetail, u"<-,,%08x,PrtMgr_Open,%s,<%08x>", result, Verbatim(portName), cause);
    } else {
      WriteLog(kLogDetail, u"<-,,%08x,PrtMgr_Open,%s", result, Verbatim(portName));
    }
  };
  return Traced(open, kFailed, exit);
}

PrtMgrResult PrtMgr_Close(const PrtMgrPortHandle& handle) {
  CLogFrontUser logUser;
  const uint64_t number = handle.number;
  WriteLog(kLogDetail, u"->,%X,,PrtMgr_Close,%d", number, number);
  // Declared outside the lambda because the exit line depends on whether it was found. It also
  // keeps the object alive after its removal from the list until that line is written.
  std::shared_ptr<CPrtMgrHandle> object;

  const auto close = [&] {
    object = HandleList_Find(number);
    if (!object) return kBadArgument;
    // A Close that answers false leaves the entry in the list, so a later call can still find the
    // number.
    if (!object->Close()) return kFailed;
    HandleList_Remove(number);
    return kOk;
  };
  const auto exit = [&](PrtMgrResult result) {
    // A number that was never in the list ends its line with a comma.
    WriteLog(kLogDetail, object ? u"<-,%X,%08x,PrtMgr_Close,%d" : u"<-,%X,%08x,PrtMgr_Close,%d,", number, result,
             number);
  };
  return Traced(close, kFailed, exit);
}

PrtMgrResult PrtMgr_Lock(const PrtMgrPortHandle& handle, uint32_t /*timeoutMs*/) {
  CLogFrontUser logUser;
  const uint64_t number = handle.number;
  WriteLog(kLogDetail, u"->,%X,,PrtMgr_Lock,%d,%d", number, number, kLockTimeoutMs);
  std::shared_ptr<CPrtMgrHandle> object;

  // Answers what the exit line shows, which names a failure other than a time-out apart.
  const auto lock = [&] {
    object = HandleList_Find(number);
    if (!object) return kNotFound;
    const PrtMgrResult result = object->Session().Lock(kLockTimeoutMs);
    if (result == kOk) return kOk;
    object.reset();  // may be the last owner, and must not disturb the last error
    return result == kTimeout ? kNotReady : kFailed;
  };
  const auto exit = [&](PrtMgrResult result) {
    WriteLog(kLogDetail, u"<-,%X,%08x,PrtMgr_Lock,%d,%d", number, result, number, kLockTimeoutMs);
  };
  const PrtMgrResult shown = Traced(lock, kFailed, exit);
  if (shown == kOk || shown == kNotFound) return shown;
  // Both failures answer kNotReady and differ only in the last error. A session time-out is logged
  // as kNotReady and sets error::kTimeout; another failure is logged as kFailed and sets
  // error::kNotReady. The code is set after the exit line, so that logging cannot overwrite it.
  platform::SetLastErrorCode(shown == kNotReady ? error::kTimeout : error::kNotReady);
  return kNotReady;
}

PrtMgrResult PrtMgr_Unlock(const PrtMgrPortHandle& handle) {
  CLogFrontUser logUser;
  const uint64_t number = handle.number;
  WriteLog(kLogDetail, u"->,%X,,PrtMgr_Unlock,%d", number, number);
  std::shared_ptr<CPrtMgrHandle> object;

  const auto unlock = [&] {
    object = HandleList_Find(number);
    return object ? Unlock(*object) : kNotFound;
  };
  const auto exit = [&](PrtMgrResult result) {
    WriteLog(kLogDetail, u"<-,%X,%08x,PrtMgr_Unlock,%d", number, result, number);
  };
  return Traced(unlock, kFailed, exit);
}

PrtMgrResult PrtMgr_SendReceive(const PrtMgrPortHandle& handle, ByteView data, uint32_t* written, uint32_t replyId,
                                uint32_t timeoutMs, MutableByteView reply, uint32_t* replyLength) {
  CLogFrontUser logUser;
  const uint64_t number = handle.number;
  WriteLog(kLogDetail, u"->,%X,,PrtMgr_SendReceive,%d,%x,%d,%x,%08x,%x,%x,%d,%x", number, number, data.data(),
           data.size(), written, replyId, timeoutMs, reply.data(), reply.size(), replyLength);

  // Shared by both lambdas. When the call is refused before sending, it keeps its initial values
  // and exit reports those.
  SendReceiveResult sent;
  const auto send = [&] {
    const auto object = HandleList_Find(number);
    if (!object) return kNotFound;
    // The count is the handle's, not the thread's, so a lock taken through this handle on another
    // thread satisfies it.
    if (object->Session().LockCount() == 0) return kNotLocked;
    sent = PrtMgrSendReceive(object->Context(), object->SendEngine(),
                             {data, timeoutMs, SendMode::WhenReady, replyId, reply});
    return sent.result;
  };
  const auto exit = [&](PrtMgrResult result) {
    // Filled in on failure too; a null pointer means that the caller does not want the number.
    if (written) *written = sent.written;
    if (replyLength) *replyLength = sent.replyLength;
    WriteLog(kLogDetail, u"<-,%X,%08x,PrtMgr_SendReceive,%d,%x,%d,%x,%08x,%x,%x,%d,%x", number, result, number,
             data.data(), data.size(), written, replyId, timeoutMs, reply.data(), reply.size(), replyLength);
  };
  return Traced(send, kSendRefused, exit);
}

PrtMgrResult PrtMgr_Ioctl(const PrtMgrPortHandle& handle, uint32_t code, ByteView in, MutableByteView out,
                          uint32_t* returned) {
  // Passes on the bare number, without looking up the handle or writing log lines here.
  return Guarded([&] { return Ioctl(handle.number, code, in, out, returned); }, kFailed);
}

PrtMgrResult PrtMgr_RegisterCallback(const PrtMgrPortHandle& handle, uint32_t eventId, EventCallback callback,
                                     void* context) {
  return ChangeCallbacks(
      u"--,%X,,PrtMgr_RegisterCallback,%d,%08x,%x,%x", handle, eventId, callback, context,
      [&](CCallbackRegistry& registry) { return registry.Register(handle.number, eventId, callback, context); });
}

PrtMgrResult PrtMgr_UnRegisterCallback(const PrtMgrPortHandle& handle, uint32_t eventId, EventCallback callback,
                                       void* context) {
  // The registry gets the same four values as for registering. With no registry to be had, the
  // answer is kNotFound.
  return ChangeCallbacks(
      u"--,%X,,PrtMgr_UnRegisterCallback,%d,%08x,%x,%x", handle, eventId, callback, context,
      [&](CCallbackRegistry& registry) { return registry.Unregister(handle.number, eventId, callback, context); });
}

}  // namespace ulvermon
