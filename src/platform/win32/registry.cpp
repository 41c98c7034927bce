#include "platform/registry.h"

#include <algorithm>
#include <type_traits>

#include "platform/win32/win32.h"

namespace ulvermon::platform {
namespace {

static_assert(DWORD(ValueType::Text) == REG_SZ && DWORD(ValueType::ExpandText) == REG_EXPAND_SZ &&
              DWORD(ValueType::Binary) == REG_BINARY && DWORD(ValueType::Number) == REG_DWORD &&
              DWORD(ValueType::TextList) == REG_MULTI_SZ);

struct KeyCloser {
  void operator()(HKEY key) const { RegCloseKey(key); }
};
using UniqueKey = std::unique_ptr<std::remove_pointer_t<HKEY>, KeyCloser>;

}  // namespace

std::optional<RegistryValue> ReadRegistry(const std::u16string& key, const std::u16string& name, size_t maxSize) {
  HKEY opened = nullptr;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, Wide(key), 0, KEY_READ, &opened) != ERROR_SUCCESS) return std::nullopt;
  const UniqueKey owner(opened);

  Bytes data(std::max<size_t>(maxSize, 1));  // with no buffer at all, the call would only measure
  DWORD type = 0;
  auto size = static_cast<DWORD>(maxSize);
  if (RegQueryValueExW(opened, Wide(name), nullptr, &type, data.data(), &size) != ERROR_SUCCESS) return std::nullopt;
  data.resize(size);
  return RegistryValue{static_cast<ValueType>(type), std::move(data)};
}

bool WriteRegistry(const std::u16string& key, const std::u16string& name, ValueType type, ByteView data) {
  HKEY opened = nullptr;
  if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, Wide(key), 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_WRITE, nullptr, &opened,
                      nullptr) != ERROR_SUCCESS) {
    return false;
  }
  const UniqueKey owner(opened);
  return RegSetValueExW(opened, Wide(name), 0, static_cast<DWORD>(type), data.data(),
                        static_cast<DWORD>(data.size())) == ERROR_SUCCESS;
}

}  // namespace ulvermon::platform
