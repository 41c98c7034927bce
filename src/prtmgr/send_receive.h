#pragma once

#include <cstdint>

#include "base/bytes.h"
#include "platform/event.h"
#include "prtmgr/result.h"

namespace ulvermon {

class CPortContext;
class CSendEvent;

enum class SendMode {
  WhenReady,  // a caller's data: waits for a ready printer first, and a time-out of 0 means 150 seconds
  Exchange,   // our own commands: sent at once, or between the pages of an open job, and their reply gets through
              // while the device check runs
};

struct SendRequest {
  ByteView data;
  uint32_t timeoutMs = 0;
  SendMode mode = SendMode::Exchange;
  uint32_t replyId = 0;                   // a reply is awaited when this and `reply` are both given
  MutableByteView reply;                  // receives as much of the reply as fits
  const platform::Event* stop = nullptr;  // ends every wait early, as a close does
};

struct SendReceiveResult {
  PrtMgrResult result = prtmgr_result::kOk;
  uint32_t written = 0;
  uint32_t replyLength = 0;
};

// Sends a block and waits until it is out and its reply has come. While a job is open a caller's block joins the job
// instead, and our own waits to go between two of its pages; nothing is waited for. The caller holds the port's lock.
// `engine` is the send engine of the handle of `context`, whose control codes tell whether a printer is ready.
SendReceiveResult PrtMgrSendReceive(CPortContext& context, CSendEvent& engine, const SendRequest& request);

}  // namespace ulvermon
