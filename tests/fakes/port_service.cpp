#include "fakes/port_service.h"

#include <algorithm>

#include "base/format.h"
#include "base/text.h"

namespace ulvermon::fakes {
namespace {

constexpr uint32_t kDeviceNameId = 1;

PortService service;

template <class... Args>
uint32_t Record(std::u16string_view format, const Args&... args) {
  service.calls.push_back(ToUtf8(Format(format, args...)));
  return 0;
}

uint32_t Answer(std::u16string text, uint32_t characters, char16_t* out) {
  text.resize(characters, service.unterminatedTexts ? u'?' : u'\0');
  std::ranges::copy(text, out);
  return 0;
}

}  // namespace

extern "C" {

PortService* StandInPortService() { return &service; }

uint32_t TVS_EnumPortName(uint32_t, uint32_t* characters, char16_t* out) {
  std::u16string names;
  for (const auto& [name, device] : service.devices) names += name + u'\0';
  const std::u16string list = service.rawList.value_or(names + u'\0');
  if (out) list.copy(out, *characters);
  *characters = static_cast<uint32_t>(list.size());
  return 0;
}

uint32_t TVS_GetPortConfigString(uint32_t, const char16_t* port, uint32_t id, uint32_t* characters, char16_t* out) {
  const auto found = service.devices.find(port);
  return found == service.devices.end() || id != kDeviceNameId ? 1 : Answer(found->second, *characters, out);
}

uint32_t TVS_GetCustomValueNumber() { return Record(u"unexpected read"); }

uint32_t TVS_SetCustomValueNumber(uint32_t, const char16_t* port, const char16_t* key, uint32_t value) {
  return Record(u"%s %s=%u", port, key, value);
}

uint32_t TVS_SetCustomValueString(uint32_t, const char16_t* port, const char16_t* key, const char16_t* value) {
  return Record(u"%s %s=%s", port, key, value);
}

uint32_t TVS_SetPortConfigNumber(uint32_t, const char16_t* port, uint32_t id, uint32_t value) {
  return Record(u"%s #%u=%u", port, id, value);
}

uint32_t TVS_SetPortConfigString(uint32_t, const char16_t* port, uint32_t id, const char16_t* value) {
  if (id == kDeviceNameId) service.devices[port] = value;
  return Record(u"%s #%u=%s", port, id, value);
}

uint32_t TVS_AddPort(uint32_t, uint32_t* characters, char16_t* name) {
  Record(u"add");
  if (service.duringAdd) service.duringAdd();
  if (service.refusals == 0) return Answer(PortService::kNewPort, *characters, name);
  --service.refusals;
  return 1;
}

}  // extern "C"

std::map<std::string, void*> PortServiceExports() {
  const auto address = [](auto* function) { return reinterpret_cast<void*>(function); };
  return {{"TVS_EnumPortName", address(TVS_EnumPortName)},
          {"TVS_GetPortConfigString", address(TVS_GetPortConfigString)},
          {"TVS_GetCustomValueNumber", address(TVS_GetCustomValueNumber)},
          {"TVS_SetCustomValueNumber", address(TVS_SetCustomValueNumber)},
          {"TVS_SetCustomValueString", address(TVS_SetCustomValueString)},
          {"TVS_SetPortConfigNumber", address(TVS_SetPortConfigNumber)},
          {"TVS_SetPortConfigString", address(TVS_SetPortConfigString)},
          {"TVS_AddPort", address(TVS_AddPort)}};
}

}  // namespace ulvermon::fakes
