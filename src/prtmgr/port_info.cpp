/*
 * Serves reads and writes of named port properties, choosing by key between the port's settings,
 * two names held in memory and fixed answers. The number and string operations first pass the key
 * through Normalise, whose empty result marks a key that is too long and ends in kBadArgument.
 * Number and String fold the errors of those reads into an empty optional. SplitPropertyPath
 * stands apart and cuts a key out of a longer path.
 */
#include "prtmgr/port_info.h"

#include <array>

#include "base/product.h"
#include "base/text.h"
#include "logging/log.h"
#include "ports/port_monitor.h"

namespace ulvermon {
namespace {

using namespace port_property;
using namespace prtmgr_result;

constexpr uint32_t kDefaultPowerOffMs = 10'000;
constexpr uint32_t kDefaultPrintingMs = 150'000;

// In the order of CPortMonitor::Type.
constexpr std::array<std::u16string_view, 6> kPortTypeNames{u"", u"COM", u"LPT", u"USB", u"NET", u"BT"};

// The name that a key is known and stored under; nothing when that would be too long.
std::optional<std::u16string> Normalise(std::u16string_view key) {
  std::u16string name(key);
  // The limit below counts the slash added here, so a key of exactly kMaxNameLength characters
  // that came without one is refused. kMonitoringStatus is known as it stands and gets no slash.
  if (key != kMonitoringStatus && !key.starts_with(u'/')) name.insert(name.begin(), u'/');
  if (name.size() > kMaxNameLength) return std::nullopt;
  return name;
}

PrtMgrResult RefuseUnknown(const char16_t* operation, std::u16string_view key) {
  WriteLog(kLogDetail, u"--,,,CPortInfo::%s,UnknownStringProperty,%s", operation, Verbatim(key));
  return kBadArgument;
}

}  // namespace

PrtMgrResult CPortInfo::GetNumberProperty(std::u16string_view key, uint32_t& value) const {
  const auto name = Normalise(key);
  if (!name) return kBadArgument;
  // A stored setting wins over the default. kWaitInsertion answers 1 without asking the port,
  // whatever a caller has set for it.
  std::optional<uint32_t> number = name == kWaitInsertion ? 1 : port_.GetNumberSetting(*name);
  if (!number) number = DefaultNumber(*name);
  // With neither a setting nor a default, the caller's value becomes 0 and the answer is
  // kNotStored.
  value = number.value_or(0);
  return number ? kOk : kNotStored;
}

PrtMgrResult CPortInfo::SetNumberProperty(std::u16string_view key, uint32_t value) {
  CLogFrontUser logUser;
  const auto name = Normalise(key);
  if (!name) return kBadArgument;
  // The two device ids are accepted and logged but do not reach the settings, so setting one
  // answers kOk.
  const bool kept = name != kDeviceId && name != kDeviceId36;
  if (kept && !port_.SetNumberSetting(*name, value)) return kBadArgument;
  WriteLog(kLogDetail, u"--,,,CPortInfo::SetNumberProperty,%s,%d", Verbatim(key), value);
  return kOk;
}

PrtMgrResult CPortInfo::GetStringProperty(std::u16string_view key, std::u16string& value) const {
  CLogFrontUser logUser;
  const auto name = Normalise(key);
  // A key that is too long leaves name empty, which matches none of these branches and ends in
  // RefuseUnknown.
  if (name == kPortType) {
    const auto type = static_cast<size_t>(port_.GetPortType());
    if (type >= kPortTypeNames.size()) return kBadArgument;
    value = kPortTypeNames[type];
  } else if (name == kModelName) {
    platform::Locked locked(lock_);
    value = modelName_;
  } else if (name == kDeviceName) {
    platform::Locked locked(lock_);
    // An empty device name counts as not stored, while an empty model name is answered as it is,
    // with kOk.
    if (deviceName_.empty()) return kNotStored;
    value = deviceName_;
  } else if (name == kFontInformation) {
    const auto fonts = port_.GetFontInformation();
    if (!fonts) return kNotStored;
    value = *fonts;
  } else {
    return RefuseUnknown(u"GetStringProperty", key);
  }
  return kOk;
}

PrtMgrResult CPortInfo::SetStringProperty(std::u16string_view key, std::u16string_view value) {
  CLogFrontUser logUser;
  const auto name = Normalise(key);
  if (name == kModelName || name == kDeviceName) {
    // Either name is cut to kMaxNameLength characters without an error; the log line below still
    // gets the full value.
    platform::Locked locked(lock_);
    (name == kModelName ? modelName_ : deviceName_) = value.substr(0, kMaxNameLength);
  } else if (name == kDeviceSpecific112 || name == kFontInformation) {
    port_.SetStringSetting(*name, value);
  } else {
    return RefuseUnknown(u"SetStringProperty", key);
  }
  WriteLog(kLogDetail, u"--,,,CPortInfo::SetStringProperty,%s,%s", Verbatim(key), Verbatim(value));
  return kOk;
}

PrtMgrResult CPortInfo::GetDataProperty(std::u16string_view key, Bytes& /*value*/) const {
  CLogFrontUser logUser;
  return RefuseUnknown(u"GetDataProperty", key);  // the only data property is not kept
}

PrtMgrResult CPortInfo::SetDataProperty(std::u16string_view key, ByteView /*value*/) {
  CLogFrontUser logUser;
  return Normalise(key) == kTypeInformation ? kOk : RefuseUnknown(u"SetDataProperty", key);
}

std::optional<uint32_t> CPortInfo::Number(std::u16string_view key) const {
  uint32_t value = 0;
  if (GetNumberProperty(key, value) != kOk) return std::nullopt;
  return value;
}

std::optional<std::u16string> CPortInfo::String(std::u16string_view key) const {
  std::u16string value;
  if (GetStringProperty(key, value) != kOk) return std::nullopt;
  return value;
}

std::optional<uint32_t> CPortInfo::DefaultNumber(std::u16string_view key) const {
  if (key == kTimeoutPowerOff) return kDefaultPowerOffMs;
  if (key == kTimeoutPrinting) return kDefaultPrintingMs;
  if (key != kMonitoringStatus) return std::nullopt;
  return port_.GetPortType() == CPortMonitor::Type::Tcp ? monitoring_status::kOnDemand : monitoring_status::kAlways;
}

std::optional<std::u16string_view> SplitPropertyPath(std::u16string_view path) {
  // The families are tried in this order, not in the order they have in the path, and whatever
  // stands before the match goes too: abcQX/Key becomes Key.
  for (const std::u16string_view family : {u"QX/", u"JQ/", u"WZ/"}) {
    if (const size_t at = path.find(family); at != path.npos) {
      path.remove_prefix(at + family.size());
      break;
    }
  }
  if (path.starts_with(kOwnPortPrefix)) {
    // Drops the port name but keeps its slash, which the last step removes: a port name followed
    // by /Key leaves /Key, then Key.
    const size_t slash = path.find(u'/');
    if (slash == path.npos) return std::nullopt;
    path.remove_prefix(slash);
  }
  if (path.starts_with(u'/')) path.remove_prefix(1);
  return path;
}

}  // namespace ulvermon
