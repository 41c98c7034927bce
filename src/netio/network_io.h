#pragma once

// The front of the network library, which opens a networked printer as a port. A client goes
//
//   Initialize, CreateControl, port->Open,   { port->Lock, port->Send..., port->Unlock }...,
//   port->Close, DeleteControl, Terminate
//
// These four functions may be called from any thread; one lock runs them one at a time.

#include "netio/ethernet_port.h"
#include "netio/open_param.h"
#include "netio/port_event_sink.h"
#include "netio/result.h"

namespace ulvermon::netio {

// Counted: each success needs its Terminate. `context` is only written to the log.
Result Initialize(const void* context);

// Refuses with Failure while any port exists.
Result Terminate();

// Makes a closed port, which the library owns until DeleteControl. `sink` may be null.
Result CreateControl(IPortEventSink* sink, CEthernetPort** out);

// Cancels, unlocks, closes and destroys a port.
Result DeleteControl(CEthernetPort* port);

}  // namespace ulvermon::netio
