#pragma once

#include <string_view>

// The names of the properties that a port answers, the driver's own ports and the standard ones alike.
namespace ulvermon::port_property {
constexpr std::u16string_view kMonitoringStatus = u"Control.MonitoringStatus";  // the one key without a slash
constexpr std::u16string_view kWaitInsertion = u"/Control.Parse.WaitInsertion";
constexpr std::u16string_view kTimeoutPowerOff = u"/Control.TimeoutPowerOff";
constexpr std::u16string_view kTimeoutPrinting = u"/Control.TimeoutPrinting";
constexpr std::u16string_view kColumnMode = u"/Id.CustomValue.Column.Mode";
constexpr std::u16string_view kOfflineCommandExecute = u"/Id.CustomValue.OfflineCommandExecute";
constexpr std::u16string_view kDeflateSupport = u"/Port.DeflateSupport";
constexpr std::u16string_view kResolution = u"/Port.Resolution";
constexpr std::u16string_view kDeviceId = u"/Id.DeviceID";
constexpr std::u16string_view kDeviceId36 = u"/Id.DeviceID36";
constexpr std::u16string_view kPortType = u"/PortType";
constexpr std::u16string_view kModelName = u"/Id.ModelName";
constexpr std::u16string_view kDeviceName = u"/Id.IsVoran";
constexpr std::u16string_view kFontInformation = u"/Id.FontInformation";
constexpr std::u16string_view kDeviceSpecific112 = u"/Id.DeviceSpecific.112";
constexpr std::u16string_view kTypeInformation = u"/Id.TypeInformation";
}  // namespace ulvermon::port_property
