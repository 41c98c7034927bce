#pragma once

#include "base/bytes.h"

namespace ulvermon {

// The bytes that an event carries, owned by whoever holds them.
using CEventData = Bytes;

}  // namespace ulvermon
