#pragma once

#include <cstdint>

#include "platform/event.h"
#include "prtmgr/send/chunk_queue.h"

namespace ulvermon {

// One synchronous send or one print job. The send queue's lock guards every field that can change.
struct SendRecord {
  enum class Kind { Synchronous, Job };
  enum class State { Waiting, Sending, Halted, Completing, Done };

  SendRecord(uint32_t sendKey, Kind sendKind) : key(sendKey), kind(sendKind), dataComplete(!IsJob()) {}

  bool IsJob() const { return kind == Kind::Job; }

  const uint32_t key;  // the caller's thread id, or the job id
  const Kind kind;
  State state = State::Waiting;
  ChunkQueue chunks;

  uint64_t totalLength = 0;  // handed over, page marks included
  uint64_t sentLength = 0;
  uint32_t writeResult = 0;

  bool dataComplete;
  bool cancelled = false;
  bool errorPending = false;  // from a print error until the device manager orders the restart
  bool reprint = false;       // the job's pages may be sent again

  platform::Event ended;  // the send thread is done with the record and the port
};

}  // namespace ulvermon
