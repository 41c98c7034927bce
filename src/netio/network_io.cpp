#include "netio/network_io.h"

#include <memory>
#include <new>

#include "netio/log_function.h"
#include "netio/port_control_manager.h"
#include "netio/system_event_manager.h"
#include "platform/socket.h"

namespace ulvermon::netio {
namespace {

// What exists while the library is initialised. The power thread calls into the manager, so it goes first.
struct Session {
  CPortControlManager manager;
  CSystemEventManager systemEvents{manager};
  uint32_t references = 1;
};

// Guards the two below, and is the first in the library's lock order.
platform::Lock frontLock;
bool socketsStarted = false;
// Ended by Terminate alone: a destructor that ran at unload would wait for threads under the loader's lock.
Session* session = nullptr;

Result CreateSystemEventManager(Session& starting) {
  // After a failure the channels report their own errors, and the next session tries again.
  if (!socketsStarted) socketsStarted = platform::StartSockets();
  return starting.systemEvents.Create();
}

Result StartSession() try {
  auto starting = std::make_unique<Session>();
  if (CreateSystemEventManager(*starting) != Result::Success) return Result::Failure;
  session = starting.release();
  return Result::Success;
} catch (const std::bad_alloc&) {
  return Result::Failure;
}

void LoadLog() try { NetLog().Load(u"PORT"); } catch (const std::bad_alloc&) {
  // The library works without its log.
}

// Unlock would wait behind a running send, also one that a cancel does not reach because the hold was dropped.
void Retire(CEthernetPort& port) {
  const auto cancelled = port.CancelSends();
  port.CancelOperation();
  port.Unlock();
  port.Close();
}

}  // namespace

Result Initialize(const void* context) {
  LoadLog();
  CLogFunction trace(NetLog(), kNoId, u"Initialize", {LogItem::Address(context)});
  platform::Locked locked(frontLock);
  if (!session) return trace.Return(StartSession());
  ++session->references;
  return trace.Return(Result::Success);
}

Result Terminate() {
  CLogFunction trace(NetLog(), kNoId, u"Terminate");
  platform::Locked locked(frontLock);
  if (!session) return trace.Return(Result::Success);
  if (session->manager.GetCount() > 0) return trace.Return(Result::Failure);
  if (--session->references > 0) return trace.Return(Result::Success);

  delete session;
  session = nullptr;
  const Result result = trace.Return(Result::Success);
  trace.Finish();  // while there is still a log to write to
  NetLog().Unload();
  return result;
}

Result CreateControl(IPortEventSink* sink, CEthernetPort** out) {
  CLogFunction trace(NetLog(), kNoId, u"CreateControl", {LogItem::Address(sink), LogItem::Address(out)});
  platform::Locked locked(frontLock);
  if (!session) return trace.Return(Result::NotInitialized);
  if (!out) return trace.Return(Result::InvalidArgument);
  CEthernetPort* port = session->manager.CreateControl(sink);
  if (!port) return trace.Return(Result::Failure);
  *out = port;
  return trace.Return(Result::Success);
}

Result DeleteControl(CEthernetPort* port) {
  CLogFunction trace(NetLog(), kNoId, u"DeleteControl", {LogItem::Address(port)});
  platform::Locked locked(frontLock);
  if (!session) return trace.Return(Result::NotInitialized);
  if (!port) return trace.Return(Result::InvalidArgument);
  if (!session->manager.Owns(port)) return trace.Return(Result::Failure);
  Retire(*port);
  session->manager.DeleteControl(port);
  return trace.Return(Result::Success);
}

}  // namespace ulvermon::netio
