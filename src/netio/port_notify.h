#pragma once

#include <cstdint>
#include <span>

#include "netio/port_event_sink.h"

namespace ulvermon::netio {

// How a channel reaches the port that owns it. May be called on any thread.
class IPortNotify {
 public:
  virtual ~IPortNotify() = default;

  // Passes an event on to the port's client; the arguments are those of IPortEventSink::OnEvent.
  virtual uint32_t Notify(uint32_t code, uint32_t flag, const uint32_t* value, std::span<const uint8_t> data) = 0;

  // The TCP channel calls this after it has queued a received block, so that the port delivers it at once rather than
  // at its next look. Never blocks.
  virtual void OnDataQueued() {}
};

}  // namespace ulvermon::netio
