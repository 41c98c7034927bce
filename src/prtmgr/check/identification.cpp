#include "prtmgr/check/identification.h"

#include "base/text.h"
#include "prtmgr/check/check_channel.h"
#include "prtmgr/event_ids.h"
#include "prtmgr/model_series.h"
#include "prtmgr/printer_commands.h"

namespace ulvermon {
namespace {

constexpr uint8_t kModelIdTextRequest[] = {0x1D, 0x49, 0x24};
constexpr uint8_t kModelNameRequest[] = {0x1D, 0x49, 0x43};

bool ReadModelNumber(const CheckChannel& channel, DeviceIdentity& identity) {
  channel.Log(u"--,%X,,CheckDeviceName,Check,ModelID");
  const Bytes number = channel.Ask(kModelIdRequest, event_id::kByteAnswer, 1);
  if (number.empty()) return false;
  identity = {.deviceId = number[0]};
  if (identity.deviceId != kModelIdIsText) return true;

  channel.Log(u"--,%X,,CheckDeviceName,Check,ModelID36");
  const Bytes text = channel.Ask(kModelIdTextRequest, event_id::kInfoAnswer);
  identity.deviceId36 = ParseInt(AsChars(Slice(text, 1))).value;
  return !text.empty();
}

bool ReadModelName(const CheckChannel& channel, DeviceIdentity& identity) {
  channel.Log(u"--,%X,,CheckDeviceName,Check,ModelName");
  const Bytes name = channel.Ask(kModelNameRequest, event_id::kNameAnswer);
  identity.name = TextFromBytes(name);
  return !name.empty();
}

bool LoadModel(const CheckChannel& channel, const DeviceIdentity& identity) {
  if (channel.Model().Load(identity.deviceId, identity.name)) return true;
  channel.Log(u"--,%X,,CheckDeviceName,Check,not Support");
  return false;
}

bool IsDriversModel(const CModelDatabase& model, const DeviceIdentity& identity) {
  const int32_t number = identity.deviceId == kModelIdIsText ? identity.deviceId36 : identity.deviceId;
  if (model.GetModelID() != number) return false;
  const auto modelName = model.GetModelName();
  return !modelName || IsSameSeries(*modelName, identity.name);
}

}  // namespace

Identification CheckDeviceName(const CheckChannel& channel, DeviceIdentity& identity) {
  channel.Log(u"--,%X,,CheckDeviceName,Check,Select");
  if (!channel.Send(kSelectPrinterCommand)) return Identification::SelectFailed;
  if (!ReadModelNumber(channel, identity)) return Identification::NoAnswer;
  if (!LoadModel(channel, identity)) return Identification::OtherModel;
  if (!ReadModelName(channel, identity)) return Identification::NoAnswer;

  const auto result =
      IsDriversModel(channel.Model(), identity) ? Identification::DriversModel : Identification::OtherModel;
  if (!LoadModel(channel, identity)) return Identification::OtherModel;  // again, now with the name
  channel.Log(u"--,%X,%08x,CheckDeviceName,Check,DeviceName,%d,%s", result, identity.deviceId, Verbatim(identity.name));
  return result;
}

}  // namespace ulvermon
