#include "fakes/parallel_port.h"

#include "platform/last_error.h"

namespace ulvermon::fakes {
namespace {

constexpr uint32_t kQueryInformation = 0x160004;
constexpr uint32_t kGetMode = 0x160014;
constexpr uint32_t kNegotiateMode = 0x160018;

}  // namespace

MonitorTable ParallelPort::Table() {
  MonitorTable table{.cbSize = sizeof table};
  table.pfnOpenPort = [](Handle monitor, const char16_t* name, Handle* port) -> Bool {
    return Of(monitor).Update([&](State& state) {
      if (state.refuseOpen) return false;
      ++state.openPorts;
      state.portName = name;
      *port = monitor;
      return true;
    });
  };
  table.pfnClosePort = [](Handle port) -> Bool {
    Of(port).Update([](State& state) { --state.openPorts; });
    return true;
  };
  table.pfnStartDocPort = [](Handle port, const char16_t*, uint32_t jobId, uint32_t, const void*) -> Bool {
    return Of(port).Update([&](State& state) {
      if (state.refuseStart) {
        platform::SetLastErrorCode(*state.refuseStart);
        return false;
      }
      state.jobId = jobId;
      return true;
    });
  };
  table.pfnEndDocPort = [](Handle port) -> Bool {
    Of(port).Update([](State& state) { state.jobId.reset(); });
    return true;
  };
  table.pfnWritePort = [](Handle port, const uint8_t* data, uint32_t size, uint32_t* written) -> Bool {
    *written = Of(port).Write({data, size});
    return *written != 0;
  };
  table.pfnReadPort = [](Handle port, uint8_t* buffer, uint32_t size, uint32_t* read) -> Bool {
    *read = Of(port).Read({buffer, size});
    return *read != 0;
  };
  table.pfnGetPrinterDataFromPort = [](Handle port, uint32_t code, const char16_t*, const void* in, uint32_t inSize,
                                       void* out, uint32_t outSize, uint32_t* returned) -> Bool {
    return Of(port).Control(code, {static_cast<const uint8_t*>(in), inSize}, {static_cast<uint8_t*>(out), outSize},
                            *returned);
  };
  table.pfnSetPortTimeOuts = [](Handle port, const CommTimeouts* timeouts, uint32_t) -> Bool {
    Of(port).Update([&](State& state) { state.timeouts = *timeouts; });
    return true;
  };
  return table;
}

uint32_t ParallelPort::Write(ByteView data) {
  const auto taken = static_cast<uint32_t>(farEnd_ ? farEnd_->Receive(data) : data.size());
  return taken + Update([](State& state) { return state.overcount; });
}

uint32_t ParallelPort::Read(MutableByteView buffer) {
  const auto count = static_cast<uint32_t>(farEnd_ ? CopyBytes(buffer, farEnd_->Transmit(buffer.size())) : 0);
  return count + Update([](State& state) { return state.overcount; });
}

bool ParallelPort::Control(uint32_t code, ByteView in, MutableByteView out, uint32_t& returned) {
  platform::Locked locked(lock_);
  Bytes answer;
  if (code == kQueryInformation) {
    state_.negotiationsBeforeStatus = std::exchange(state_.negotiations, {});
    if (state_.status) answer = {*state_.status};
  } else if (code == kGetMode && state_.writeModes) {
    AppendLittleEndian<uint16_t>(answer, 0);
    AppendLittleEndian(answer, *state_.writeModes);
  } else if (code == kNegotiateMode && in.size() == 2 * sizeof(uint16_t)) {
    state_.negotiations.emplace_back(*ReadLittleEndian<uint16_t>(in), *ReadLittleEndian<uint16_t>(in, 2));
    if (state_.negotiates) answer = ToBytes(in);
  }
  returned = static_cast<uint32_t>(CopyBytes(out, answer));
  return !answer.empty() && returned == answer.size();
}

}  // namespace ulvermon::fakes
