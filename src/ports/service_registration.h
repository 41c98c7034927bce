#pragma once

#include "platform/event.h"
#include "ports/port_monitor.h"
#include "ports/registration_link.h"

// The port communication service can take a printer's connection over. A port that it serves is never opened here:
// the printer is moved to a port of the service's that stands for the same device.
namespace ulvermon {

// Whether the driver's product key hands its model to the service. If so, the port enters service mode.
bool IsServicePort(CPortMonitor& port);

// Tries once a second, until the printer has been moved or `stop` is set; a close sets `stop` before it cuts the
// link. Reaches the port only through `port`, so that it may outlive it. After the cut it begins no move of the printer
// and no add of a port, and takes back a move that the cut overtook, as far as the spooler lets it. A port whose add
// was already under way when the link was cut is still added, and described in full, so that the next open finds it
// rather than adding another.
void ServiceRegistrationThread(const RegistrationLink& port, const platform::Event& stop);

}  // namespace ulvermon
