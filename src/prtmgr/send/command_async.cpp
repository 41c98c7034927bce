#include "prtmgr/send/command_async.h"

#include "base/control_codes.h"
#include "prtmgr/monitor_session.h"
#include "prtmgr/port_context.h"
#include "prtmgr/send/send_event.h"

namespace ulvermon {

PrtMgrResult CommandAsync(CPortContext& context, ByteView input) {
  if (context.Session().LockCount() == 0) return prtmgr_result::kNotLocked;
  const auto command = ReadLittleEndian<uint32_t>(input);
  const auto jobId = ReadLittleEndian<uint32_t>(input, sizeof(uint32_t));
  if (!command || (!jobId && *command != PH_COMMAND_ASYNC_LEAD)) return prtmgr_result::kBadArgument;

  CSendEvent& engine = context.SendEngine();
  switch (*command) {
    case PH_COMMAND_ASYNC_START:
      return engine.StartAsync(*jobId);
    case PH_COMMAND_ASYNC_LEAD:
      engine.AllowReprint();
      break;
    case PH_COMMAND_ASYNC_EOP:
      engine.EndAsync(*jobId);
      break;
    case PH_COMMAND_ASYNC_RESEND:
      engine.RestartAsync(*jobId);
      break;
    case PH_COMMAND_ASYNC_ABORT:
      return engine.CancelSending(*jobId);
    default:
      break;
  }
  return prtmgr_result::kOk;
}

}  // namespace ulvermon
