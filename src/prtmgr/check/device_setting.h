#pragma once

namespace ulvermon {

class CheckChannel;

// Makes sure that the printer announces its power-on and its status changes. Where it does not, writes its factory
// record or its memory switches, as the model asks, and waits for the restart that follows. False only when the
// printer does not say whether its power-on notice is on.
bool DeviceSetting(const CheckChannel& channel);

}  // namespace ulvermon
