#pragma once

#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include "netio/ethernet_port.h"
#include "platform/lock.h"

namespace ulvermon::netio {

// Owns the library's ports, in the order they were made. Its lock comes after the front's and before those of any
// port; a port is never destroyed while a power notice is inside it.
class CPortControlManager {
 public:
  // Null when memory runs out.
  CEthernetPort* CreateControl(IPortEventSink* sink);
  // False for a port that is not ours.
  bool DeleteControl(const CEthernetPort* port);

  bool Owns(const CEthernetPort* port);
  uint32_t GetCount();

  // The computer is about to suspend (false) or has resumed (true).
  void NotifyPower(bool on);

  bool IsAddressInUse(std::u16string_view address);
  // Gives `port` the address, unless some port has it or this one has another. Test and grant are one step, so of two
  // opens of one address exactly one gets through.
  bool ClaimAddress(CEthernetPort& port, std::u16string_view address);

 private:
  platform::Lock lock_;
  std::vector<std::unique_ptr<CEthernetPort>> ports_;
};

}  // namespace ulvermon::netio
