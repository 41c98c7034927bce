#include "ports/service_library.h"

#include <utility>

#include "base/product.h"
#include "base/text.h"
#include "platform/system.h"
#include "ports/service_config.h"

namespace ulvermon {
namespace {

using service_config::kReserved;

constexpr char16_t kLibraryName[] = u"\\TavrelCfg.dll";

// Room for thousands of ports. A larger count is a fault of the library, and not worth the spooler's memory.
constexpr uint32_t kMaxListCharacters = 1 << 20;

template <class Function>
void Resolve(const platform::Library& library, const char* name, Function*& function) {
  function = library.Find<Function>(name);
}

// The text that starts a buffer; nothing when it is empty or has no terminator.
std::optional<std::u16string> TerminatedText(std::u16string_view buffer) {
  const size_t length = buffer.find(u'\0');
  if (length == 0 || length == std::u16string_view::npos) return std::nullopt;
  return std::u16string(buffer.substr(0, length));
}

}  // namespace

std::optional<ServiceLibrary> ServiceLibrary::Load() {
  const auto path = platform::ExpandEnvironment(std::u16string(u"%ProgramFiles%") + kProductFolder + kLibraryName);
  // Left unexpanded, the path would be looked for below every folder of the search path.
  if (!path || path->starts_with(u'%')) return std::nullopt;
  auto library = platform::Library::Load(*path);
  if (!library) return std::nullopt;
  return ServiceLibrary(std::move(*library));
}

ServiceLibrary::ServiceLibrary(platform::Library library) : library_(std::move(library)) {
  Resolve(library_, "TVS_EnumPortName", enumPortName_);
  Resolve(library_, "TVS_GetPortConfigString", getPortConfigString_);
  Resolve(library_, "TVS_GetCustomValueNumber", getCustomValueNumber_);
  Resolve(library_, "TVS_SetCustomValueNumber", setCustomValueNumber_);
  Resolve(library_, "TVS_SetCustomValueString", setCustomValueString_);
  Resolve(library_, "TVS_SetPortConfigNumber", setPortConfigNumber_);
  Resolve(library_, "TVS_SetPortConfigString", setPortConfigString_);
  Resolve(library_, "TVS_AddPort", addPort_);
}

bool ServiceLibrary::CanSearch() const {
  return enumPortName_ && getPortConfigString_ && getCustomValueNumber_ && setCustomValueNumber_;
}

std::vector<std::u16string> ServiceLibrary::PortNames() const {
  uint32_t characters = 0;
  enumPortName_(kReserved, &characters, nullptr);
  if (characters == 0 || characters > kMaxListCharacters) return {};
  std::vector<char16_t> list(characters);
  enumPortName_(kReserved, &characters, list.data());

  std::vector<std::u16string> names;
  std::u16string_view rest(list.data(), list.size());
  while (auto name = TerminatedText(rest)) {
    rest.remove_prefix(name->size() + 1);
    if (name->size() <= kMaxNameLength) names.push_back(std::move(*name));
  }
  return names;
}

std::optional<std::u16string> ServiceLibrary::ConfigString(const std::u16string& port, uint32_t id) const {
  char16_t text[kNameCapacity] = {};
  uint32_t characters = kNameCapacity;
  getPortConfigString_(kReserved, port.c_str(), id, &characters, text);
  return TerminatedText({text, kNameCapacity});
}

bool ServiceLibrary::CanAdd() const {
  return setPortConfigNumber_ && setPortConfigString_ && addPort_ && setCustomValueNumber_ && setCustomValueString_;
}

std::optional<std::u16string> ServiceLibrary::AddServicePort() const {
  char16_t name[kNameCapacity] = {};
  uint32_t characters = kNameCapacity;
  if (addPort_(kReserved, &characters, name) != 0) return std::nullopt;
  return TerminatedText({name, kNameCapacity});
}

void ServiceLibrary::SetConfigNumber(const std::u16string& port, uint32_t id, uint32_t value) const {
  setPortConfigNumber_(kReserved, port.c_str(), id, value);
}

void ServiceLibrary::SetConfigString(const std::u16string& port, uint32_t id, const std::u16string& value) const {
  setPortConfigString_(kReserved, port.c_str(), id, value.c_str());
}

void ServiceLibrary::SetCustomString(const std::u16string& port, const char16_t* key,
                                     const std::u16string& value) const {
  setCustomValueString_(kReserved, port.c_str(), key, value.c_str());
}

void ServiceLibrary::SetCustomNumber(const std::u16string& port, const char16_t* key, uint32_t value) const {
  setCustomValueNumber_(kReserved, port.c_str(), key, value);
}

}  // namespace ulvermon
