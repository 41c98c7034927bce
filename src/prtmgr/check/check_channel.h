#pragma once

#include <cstddef>
#include <cstdint>

#include "base/bytes.h"
#include "logging/log.h"
#include "platform/event.h"
#include "ports/port_monitor.h"
#include "prtmgr/callback_registration.h"
#include "prtmgr/port_context.h"

namespace ulvermon {

class CSendEvent;

// What the steps of a device check talk and wait through. Once the check is stopped or the handle closes, every send
// fails and every wait ends at once, so a step needs no test of its own in order to unwind. Its sends go through the
// handle's send engine, which must outlive the channel.
class CheckChannel {
 public:
  static constexpr uint32_t kCommandMs = 5000;
  static constexpr uint32_t kRealTimeMs = 400;
  static constexpr size_t kReplySize = 260;

  struct Exchange {
    uint32_t written = 0;
    Bytes reply;
  };

  CheckChannel(CPortContext& context, CSendEvent& sendEngine, const platform::Event& stop)
      : context_(context), sendEngine_(sendEngine), stop_(stop) {}

  // The port is in a command exchange of the check's own for as long as the guard lives.
  auto BeginExchange() const { return context_.Port().BeginExchange(); }
  CModelDatabase& Model() const { return context_.GetModelInfo(); }
  CPortInfo& Properties() const { return context_.GetPortInfo(); }

  PowerState Power() const { return context_.Port().LastPowerState(); }
  bool IsPowered() const { return HasPower(Power()); }
  bool IsSerial() const { return context_.Port().GetPortType() == CPortMonitor::Type::Serial; }

  // True when every byte went out.
  bool Send(ByteView command, uint32_t timeout = kCommandMs) const;
  // As much of the reply as fits; empty when none came.
  Bytes Ask(ByteView request, uint32_t replyId, size_t replySize = kReplySize, uint32_t timeout = kCommandMs) const;

  // Hears events that the running check keeps from everyone else.
  CCallbackRegistration Listen(std::vector<uint32_t> eventIds, CCallbackRegistration::Handler handler) const;

  bool Stopped() const { return !Pause(0); }
  // Both false when the check was stopped; Await also when the time ran out.
  bool Pause(uint32_t ms) const;
  bool Await(const platform::Event& event, uint32_t timeout) const;

  // The format's first field is the handle number.
  template <class... Args>
  void Log(const char16_t* format, const Args&... args) const {
    WriteLog(kLogDetail, format, context_.HandleNumber(), args...);
  }

 private:
  Exchange SendReceive(ByteView data, uint32_t replyId, size_t replySize, uint32_t timeout) const;

  CPortContext& context_;
  CSendEvent& sendEngine_;
  const platform::Event& stop_;
};

}  // namespace ulvermon
