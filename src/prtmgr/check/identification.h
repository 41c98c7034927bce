#pragma once

#include <cstdint>
#include <string>

namespace ulvermon {

class CheckChannel;

// What a printer said about itself.
struct DeviceIdentity {
  uint8_t deviceId = 0;
  int32_t deviceId36 = 0;  // the number that it gave as text, when deviceId is kModelIdIsText
  std::u16string name;
};

enum class Identification : uint32_t { DriversModel = 1, NoAnswer = 2, OtherModel = 3, SelectFailed = 4 };

// Asks the printer for its number and name, records them in the model database, and compares them with the model that
// the driver was installed for.
Identification CheckDeviceName(const CheckChannel& channel, DeviceIdentity& identity);

}  // namespace ulvermon
