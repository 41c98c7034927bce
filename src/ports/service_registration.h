#pragma once

#include "platform/event.h"
#include "ports/port_monitor.h"
#include "ports/registration_link.h"

// The port communication service can take a printer's connection over. A port that it serves is never opened here:
// the printer is moved to a port of the service's that stands for the same device.
namespace ulvermon {

// Whether the driver's product key hands its model to the service. If so, the port enters service mode.
bool IsServicePort(CPortMonitor& port);

// Tries once a second, until the printer has been moved, `stop` is set or the port is gone. Reaches the port only
// through `port`, so that it may outlive it, and once the port is gone leaves its printer alone and adds no port.
void ServiceRegistrationThread(const RegistrationLink& port, const platform::Event& stop);

}  // namespace ulvermon
