#pragma once

namespace ulvermon {

class CCheckChannel;

// Reads what the model can tell about itself into the port's properties. An answer that does not come, or has another
// form, leaves its property alone.
void GetDeviceInfo(const CCheckChannel& channel);

// Switches on the automatic status reports that the model has.
void EnableASB(const CCheckChannel& channel);

}  // namespace ulvermon
