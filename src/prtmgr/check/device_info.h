#pragma once

namespace ulvermon {

class CheckChannel;

// Reads what the model can tell about itself into the port's properties. An answer that does not come, or has another
// form, leaves its property alone.
void GetDeviceInfo(const CheckChannel& channel);

// Switches on the automatic status reports that the model has.
void EnableASB(const CheckChannel& channel);

}  // namespace ulvermon
