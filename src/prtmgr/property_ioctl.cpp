#include "prtmgr/property_ioctl.h"

#include <string>

#include "base/control_codes.h"
#include "base/text.h"

namespace ulvermon {
namespace {

using namespace prtmgr_result;

PrtMgrResult Answer(ByteView value, MutableByteView out, uint32_t* returned) {
  if (returned) *returned = static_cast<uint32_t>(value.size());
  if (out.size() < value.size()) return kBufferTooSmall;
  CopyBytes(out, value);
  return kOk;
}

PrtMgrResult ReadData(const CPortInfo& info, std::u16string_view key, MutableByteView out, uint32_t* returned) {
  if (!out.data()) return kBadArgument;
  Bytes value;
  const PrtMgrResult result = info.GetDataProperty(key, value);
  return result == kOk ? Answer(value, out, returned) : result;
}

PrtMgrResult ReadNumber(const CPortInfo& info, std::u16string_view key, MutableByteView out, uint32_t* returned) {
  if (!out.data()) return kBadArgument;
  uint32_t value = 0;
  const PrtMgrResult result = info.GetNumberProperty(key, value);
  if (result == kNotStored && out.size() >= sizeof(value)) CopyBytes(out, ImageOf(value));
  return result == kOk ? Answer(ImageOf(value), out, returned) : result;
}

PrtMgrResult ReadString(const CPortInfo& info, std::u16string_view key, MutableByteView out, uint32_t* returned) {
  std::u16string value;
  const PrtMgrResult result = info.GetStringProperty(key, value);
  if (result == kBadArgument) return kUnavailable;
  return result == kOk ? Answer(BytesFromText(value), out, returned) : result;
}

PrtMgrResult WriteNumber(CPortInfo& info, std::u16string_view key, ByteView value) {
  const auto number = ReadLittleEndian<uint32_t>(value);
  return number ? info.SetNumberProperty(key, *number) : kOk;
}

PrtMgrResult WriteString(CPortInfo& info, std::u16string_view key, ByteView value) {
  return value.size() < sizeof(char16_t) ? kBadArgument : info.SetStringProperty(key, TextFromBytes(value));
}

}  // namespace

PrtMgrResult PropertyIoctl(CPortInfo& info, uint32_t code, ByteView in, MutableByteView out, uint32_t* returned) {
  if (in.empty()) return kBadArgument;
  const std::u16string path = TextFromBytes(in);
  const auto key = SplitPropertyPath(path);
  if (!key) return code == PH_GET_PROPERTY_STRING ? kUnavailable : kBadArgument;
  const ByteView value = Slice(in, (path.size() + 1) * sizeof(char16_t));

  switch (code) {
    case PH_GET_PROPERTY_DATA:
      return ReadData(info, *key, out, returned);
    case PH_GET_PROPERTY_NUMBER:
      return ReadNumber(info, *key, out, returned);
    case PH_GET_PROPERTY_STRING:
      return ReadString(info, *key, out, returned);
    case PH_SET_PROPERTY_NUMBER:
      return WriteNumber(info, *key, value);
    case PH_SET_PROPERTY_STRING:
      return WriteString(info, *key, value);
    default:
      return kUnknownCode;
  }
}

}  // namespace ulvermon
