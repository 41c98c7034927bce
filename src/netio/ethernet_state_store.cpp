#include "netio/ethernet_state_store.h"

namespace ulvermon::netio {
namespace {

// A QX printer leaves every value to the store.
class CQXStateHandler final : public CPortStateHandler {
 public:
  Result SetValue(uint32_t, uint32_t, uint64_t, bool) override { return Result::NotHandled; }
  Result GetValue(uint32_t, uint32_t, uint64_t&, bool) override { return Result::NotHandled; }
};

// Other printers cannot be told a send mode.
class CGenericStateHandler final : public CPortStateHandler {
 public:
  Result SetValue(uint32_t, uint32_t key, uint64_t, bool) override { return Answer(key); }
  Result GetValue(uint32_t, uint32_t key, uint64_t&, bool) override { return Answer(key); }

 private:
  static Result Answer(uint32_t key) { return key == PORT_STATE_SEND_MODE ? Result::NotSupported : Result::NotHandled; }
};

}  // namespace

Result CEthernetStateStore::Initialize(const _PORT_OPEN_PARAM* param) {
  if (!param) return Result::Failure;
  Clear();
  if (param->deviceKind == kDeviceKindGeneric) {
    AddHandler(std::make_unique<CGenericStateHandler>());
  } else {
    AddHandler(std::make_unique<CQXStateHandler>());
  }
  return Result::Success;
}

}  // namespace ulvermon::netio
