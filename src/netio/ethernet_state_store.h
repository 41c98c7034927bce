#pragma once

#include "netio/port_state_store.h"

namespace ulvermon::netio {

// The state store of an Ethernet port: one handler, chosen by the kind of device.
class CEthernetStateStore final : public CPortStateStore {
 public:
  // Keeps nothing of an earlier opening, which may have been of another printer.
  Result Initialize(const _PORT_OPEN_PARAM* param) override;
};

}  // namespace ulvermon::netio
