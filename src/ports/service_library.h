#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/library.h"
#include "ports/port_monitor.h"

namespace ulvermon {

// The port communication service's configuration library, with what it writes into our buffers checked. Any of its
// functions may be missing: the first two groups below each begin with the question that must be asked before the
// rest of the group is used. One thread owns it.
class ServiceLibrary {
 public:
  // Nothing while the service is not installed.
  static std::optional<ServiceLibrary> Load();

  bool CanSearch() const;
  std::vector<std::u16string> PortNames() const;
  std::optional<std::u16string> ConfigString(const std::u16string& port, uint32_t id) const;

  bool CanAdd() const;
  // The name of the new port.
  std::optional<std::u16string> AddServicePort() const;
  void SetConfigNumber(const std::u16string& port, uint32_t id, uint32_t value) const;
  void SetConfigString(const std::u16string& port, uint32_t id, const std::u16string& value) const;
  void SetCustomString(const std::u16string& port, const char16_t* key, const std::u16string& value) const;

  // Belongs to both groups.
  void SetCustomNumber(const std::u16string& port, const char16_t* key, uint32_t value) const;

  bool CanSetConfigNumbers() const { return setPortConfigNumber_ != nullptr; }

 private:
  explicit ServiceLibrary(platform::Library library);

  platform::Library library_;
  uint32_t (*enumPortName_)(uint32_t, uint32_t* characters, char16_t* list);
  uint32_t (*getPortConfigString_)(uint32_t, const char16_t* port, uint32_t id, uint32_t* characters, char16_t* text);
  void (*getCustomValueNumber_)();  // never called, but a library without it is not searched
  uint32_t (*setCustomValueNumber_)(uint32_t, const char16_t* port, const char16_t* key, uint32_t value);
  uint32_t (*setCustomValueString_)(uint32_t, const char16_t* port, const char16_t* key, const char16_t* value);
  uint32_t (*setPortConfigNumber_)(uint32_t, const char16_t* port, uint32_t id, uint32_t value);
  uint32_t (*setPortConfigString_)(uint32_t, const char16_t* port, uint32_t id, const char16_t* value);
  uint32_t (*addPort_)(uint32_t, uint32_t* characters, char16_t* name);
};

}  // namespace ulvermon
