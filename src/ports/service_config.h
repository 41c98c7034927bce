#pragma once

#include <cstdint>

// The ids under which the port communication service keeps the configuration of one of its ports.
namespace ulvermon::service_config {

constexpr uint32_t kReserved = 0;  // the first argument of every call

constexpr uint32_t kPortType = 0;
constexpr uint32_t kDeviceName = 1;
constexpr uint32_t kOptions = 2;
constexpr uint32_t kModelId = 3;
constexpr uint32_t kModelName = 4;

constexpr uint32_t kBaudRate = 5;
constexpr uint32_t kDataBits = 7;
constexpr uint32_t kParity = 8;
constexpr uint32_t kStopBits = 9;
constexpr uint32_t kFlowControl = 10;

constexpr uint32_t kMonitorInterval = 12;
constexpr uint32_t kMonitorTimeout = 13;
constexpr uint32_t kWiredOffCount = 14;
constexpr uint32_t kWiredOfflineCount = 15;
constexpr uint32_t kWirelessOffCount = 16;
constexpr uint32_t kWirelessOfflineCount = 17;
constexpr uint32_t kPoweroffMonitorTimeout = 18;
constexpr uint32_t kPoweroffRetryCount = 19;
constexpr uint32_t kPoweroffMonitorInterval = 20;

}  // namespace ulvermon::service_config
