#include "prtmgr/ioctl.h"

#include <array>

#include "base/control_codes.h"
#include "base/power_report.h"
#include "logging/log.h"
#include "prtmgr/handle.h"
#include "prtmgr/handle_list.h"
#include "prtmgr/property_ioctl.h"
#include "prtmgr/send/command_async.h"

namespace ulvermon {
namespace {

using namespace prtmgr_result;

enum class Answerer { StatusEvents, SendEngine, Properties, Events, Nobody };

Answerer AnswererOf(uint32_t code) {
  constexpr uint32_t kEventIdBits = 0x50000;
  switch (code) {
    case PH_GET_DEVICE_STATE:
    case PH_GET_OFFLINE_STATE:
    case PH_GET_PORT_POWER:
      return Answerer::StatusEvents;
    case PH_COMMAND_ASYNC:
      return Answerer::SendEngine;
    case PH_GET_PROPERTY_DATA:
    case PH_GET_PROPERTY_NUMBER:
    case PH_GET_PROPERTY_STRING:
    case PH_SET_PROPERTY_NUMBER:
    case PH_SET_PROPERTY_STRING:
      return Answerer::Properties;
    default:
      return code & kEventIdBits ? Answerer::Events : Answerer::Nobody;
  }
}

PrtMgrResult ReadStatus(CPortContext& context, uint32_t code, MutableByteView out, uint32_t* returned) {
  const PrtMgrResult result = context.StatusEvents().GetLatest(code, out, returned);
  if (const auto value = ReadLittleEndian<uint32_t>(out)) {
    WriteLog(kLogDetail, u"--,%X,,Ioctl,%d", context.HandleNumber(), *value);
  }
  return result;
}

PrtMgrResult Route(CPortContext* context, uint32_t code, ByteView in, MutableByteView out, uint32_t* returned) {
  const Answerer answerer = AnswererOf(code);
  if (answerer == Answerer::Nobody) return kUnknownCode;
  if (!context) return kNotFound;
  switch (answerer) {
    case Answerer::StatusEvents:
      return ReadStatus(*context, code, out, returned);
    case Answerer::SendEngine:
      return CommandAsync(*context, in);
    case Answerer::Properties:
      return PropertyIoctl(context->GetPortInfo(), code, in, out, returned);
    default:
      return context->Events().GetLatest(code, out, returned);
  }
}

PrtMgrResult LogAndRoute(uint64_t number, CPortContext* context, uint32_t code, ByteView in, MutableByteView out,
                         uint32_t* returned) {
  CLogFrontUser logUser;
  WriteLog(kLogDetail, u"->,%X,,Ioctl,%d,%08x,%08x,%d,%08x,%d,%x", number, number, code, in.data(), in.size(),
           out.data(), out.size(), returned);
  const PrtMgrResult result = Route(context, code, in, out, returned);
  WriteLog(kLogDetail, u"<-,%X,%08x,Ioctl,%d,%08x,%08x,%d,%08x,%d,%x", number, result, number, code, in.data(),
           in.size(), out.data(), out.size(), returned);
  return result;
}

}  // namespace

PrtMgrResult Ioctl(CPortContext& context, uint32_t code, ByteView in, MutableByteView out, uint32_t* returned) {
  return LogAndRoute(context.HandleNumber(), &context, code, in, out, returned);
}

PrtMgrResult Ioctl(uint64_t handleNumber, uint32_t code, ByteView in, MutableByteView out, uint32_t* returned) {
  const auto handle = HandleList_Find(handleNumber);
  return LogAndRoute(handleNumber, handle ? &handle->Context() : nullptr, code, in, out, returned);
}

uint32_t QueryNumber(CPortContext& context, uint32_t code, uint32_t fallback) {
  uint32_t value = 0;
  return Ioctl(context, code, {}, MutableImageOf(value)) == kOk ? value : fallback;
}

std::optional<uint32_t> QueryPower(CPortContext& context) {
  std::array<uint8_t, power_report::kSize> answer{};
  uint32_t returned = 0;
  if (Ioctl(context, PH_GET_PORT_POWER, {}, answer, &returned) != kOk) return std::nullopt;
  return power_report::DecodeAnswer(answer, returned);
}

std::optional<AutoStatus> QueryAutoStatus(CPortContext& context) {
  std::array<uint8_t, AutoStatus::kSize> answer{};
  uint32_t returned = 0;
  if (Ioctl(context, PH_GET_ASB, {}, answer, &returned) != kOk) return std::nullopt;
  return AutoStatus::DecodeAnswer(answer, returned);
}

}  // namespace ulvermon
