#include "prtmgr/handle.h"

#include <utility>

#include "ports/port_monitor.h"

namespace ulvermon {

CPrtMgrHandle::CPrtMgrHandle(uint64_t number, std::shared_ptr<CCallbackRegistry> registry, CPortMonitor& port)
    : registry_(std::move(registry)),
      context_(*this, number, *registry_, port),
      events_(context_, sendEngine_),
      statusEvents_(context_, events_, sendEngine_, session_),
      sendEngine_(context_, statusEvents_),
      session_(context_, events_, statusEvents_, sendEngine_) {}

CPrtMgrHandle::~CPrtMgrHandle() { Close(); }

PrtMgrResult CPrtMgrHandle::Open(std::u16string_view portName) {
  // Named before anything else, since the name is also where the port's settings are found.
  if (!context_.Port().SetPortName(portName)) return prtmgr_result::kBadArgument;
  const PrtMgrResult result = session_.Start(portName);
  if (result == prtmgr_result::kOk) sendEngine_.WatchErrors();
  return result;
}

bool CPrtMgrHandle::Close() {
  if (closed_.exchange(true)) return false;
  context_.BeginClosing();
  sendEngine_.UnwatchErrors();
  sendEngine_.Shutdown();
  session_.Stop();
  registry_->Forget(context_.HandleNumber());
  return true;
}

}  // namespace ulvermon
