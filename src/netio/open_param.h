#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace ulvermon::netio {

inline constexpr uint32_t PORT_VERSION = 0x10000;
inline constexpr uint32_t PORT_TYPE_ETHERNET = 4;

inline constexpr uint32_t kDeviceKindGeneric = 0;
inline constexpr uint32_t kDeviceKindQX = 1;  // as is every other value but 0

// As a time-out: monitorTimeout for a UDP request, five seconds for a port's Send.
inline constexpr uint32_t kDefaultTimeout = 0xFFFFFFFF;

// Where the printer is and how it is watched. Times are milliseconds; counts are failed status polls in a row.
struct _PORT_ADDRESS_INFO {
  std::u16string address;  // dotted IPv4; must not be empty
  uint32_t monitorInterval = 3000;
  uint32_t monitorTimeout = 500;
  uint32_t wiredOfflineCount = 0;
  uint32_t wiredOffCount = 1;
  uint32_t wirelessOfflineCount = 1;
  uint32_t wirelessOffCount = 3;
  uint32_t poweroffMonitorInterval = 1000;
  uint32_t poweroffMonitorTimeout = 1000;
  uint32_t poweroffRetryCount = 3;  // queries in each poll of a printer that is off; with 0 it stays off

  std::u16string snmpCommunity = u"vembra";  // a secret: never logged
  uint32_t enterpriseNumber = 0;             // at most 16383; no agent serves 0, so extended status turns itself off
};

// What a client passes to CEthernetPort::Open. Whoever needs it later keeps a copy of its own.
struct _PORT_OPEN_PARAM {
  uint32_t version = PORT_VERSION;
  uint32_t portType = PORT_TYPE_ETHERNET;
  uint32_t deviceKind = kDeviceKindQX;
  std::optional<_PORT_ADDRESS_INFO> addressInfo;
};

// A deep copy; nothing for a missing record or one of another version or port type.
inline std::optional<_PORT_OPEN_PARAM> DuplicateOpenParam(const _PORT_OPEN_PARAM* param) {
  if (!param || param->version != PORT_VERSION || param->portType != PORT_TYPE_ETHERNET) return std::nullopt;
  return *param;
}

inline void FreeOpenParam(std::optional<_PORT_OPEN_PARAM>& copy) { copy.reset(); }

}  // namespace ulvermon::netio
