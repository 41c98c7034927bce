#pragma once

#include <cstdint>

#include "base/bytes.h"
#include "platform/thread.h"
#include "prtmgr/events/event_data.h"
#include "prtmgr/events/event_queue.h"
#include "prtmgr/events/reply_assembler.h"
#include "prtmgr/events/response_parser.h"
#include "prtmgr/events/response_ring.h"
#include "prtmgr/result.h"

namespace ulvermon {

class CPortContext;
class CSendEvent;

// The path of everything that the printer sends:
//
//   port's read thread -> ring -> parse thread -> queue -> queue thread -> callbacks, then the reply assembler
//                                                   ^-------------------- whole replies --------------'
//
// The parser's one-byte answers to the printer go out through the send engine. The engine is built after this manager
// and reached only from the parse thread, which runs between Start and Stop.
//
// Start and Stop belong to the monitoring session; the rest is safe on any thread, and none of it waits for a
// callback. Lock orders: the port's callback lock, or the assembler's lock, then the ring's or the queue's.
class CEventManager final : private CResponseParser::Sink {
 public:
  CEventManager(CPortContext& context, CSendEvent& sendEngine);
  ~CEventManager();

  // False when a thread cannot be had. What did start idles until the next Start or Stop.
  [[nodiscard]] bool Start();
  // Also forgets the latest values.
  void Stop();

  // Both keep the data as the id's latest, and deliver it while started. PostEvent is for what the printer said: it
  // applies the model's corrections to an automatic status.
  void PostEvent(uint32_t eventId, CEventData data) override;
  void PostValue(uint32_t eventId, ByteView data) { queue_.Post(eventId, ToBytes(data)); }

  PrtMgrResult GetLatest(uint32_t code, MutableByteView out, uint32_t* returned) const {
    return queue_.GetLatest(code, out, returned);
  }
  void ClearLatest() { queue_.ClearLatest(); }

  // Sees each status event before the callbacks do, and drops what a power loss or an error has cut short.
  void OnStateEvent(uint32_t eventId, ByteView data);
  void FlushRing() { ring_.Flush(); }

 private:
  void OnPortData(ByteView bytes);
  void Deliver(uint32_t eventId, ByteView data);
  void SendByte(uint8_t byte) override;
  bool TrySendByte(uint8_t byte, uint32_t timeoutMs);  // false when another try makes sense

  CPortContext& context_;
  CSendEvent& sendEngine_;
  bool listening_ = false;  // to the port
  CResponseRing ring_;
  CResponseParser parser_;
  CReplyAssembler assembler_;
  EventQueue queue_;
  platform::Thread parseThread_;
};

}  // namespace ulvermon
