#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "netio/open_param.h"
#include "netio/port_state.h"
#include "netio/result.h"
#include "platform/lock.h"

namespace ulvermon::netio {

// Takes over or refuses single state values. NotHandled passes a request on; any other result is final. It runs under
// the store's lock and must not call back into the store.
class CPortStateHandler {
 public:
  virtual ~CPortStateHandler() = default;
  virtual Result SetValue(uint32_t kind, uint32_t key, uint64_t value, bool force) = 0;
  virtual Result GetValue(uint32_t kind, uint32_t key, uint64_t& out, bool force) = 0;
};

// The state values of one port, behind a chain of handlers. Any thread may use it; its lock is a leaf.
class CPortStateStore {
 public:
  CPortStateStore();
  virtual ~CPortStateStore() = default;

  // Makes the store ready for a port that is being opened.
  virtual Result Initialize(const _PORT_OPEN_PARAM* param) = 0;

  // Only `force` writes a read-only key. The low 32 bits of the value are kept.
  Result SetValue(uint32_t kind, uint32_t key, uint64_t value, bool force);
  Result GetValue(uint32_t kind, uint32_t key, uint64_t* out, bool force);
  bool CompareValue(uint32_t kind, uint32_t key, uint64_t value);

  // PORT_STATE_DEVICE_STATUS; powered off when it cannot be read.
  uint32_t DeviceStatus();

  void AddHandler(std::unique_ptr<CPortStateHandler> handler);

 protected:
  // Back to no handlers and the initial values.
  void Clear();

 private:
  platform::Lock lock_;
  std::vector<std::unique_ptr<CPortStateHandler>> handlers_;
  std::array<uint32_t, kPortStateCount> values_;
};

}  // namespace ulvermon::netio
