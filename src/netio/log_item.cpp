#include "netio/log_item.h"

#include "netio/log_wrapper.h"

namespace ulvermon::netio {

struct LogItem::FieldMaker {
  std::u16string operator()(uint32_t value) const { return CLogWrapper::MakeNum(value); }
  std::u16string operator()(uint64_t value) const { return CLogWrapper::MakeNum64(value); }
  std::u16string operator()(Handle handle) const { return CLogWrapper::MakeHandle(handle.id); }
  std::u16string operator()(std::u16string_view text) const { return CLogWrapper::MakeStr(text, true); }
  std::u16string operator()(const void* pointer) const { return CLogWrapper::MakeBin(pointer); }

  std::u16string operator()(const uint32_t* out) const { return Readable(out) ? (*this)(*out) : Where(out); }
  std::u16string operator()(const uint64_t* out) const { return Readable(out) ? (*this)(*out) : Where(out); }

  bool Readable(const void* out) const { return out && mode == Mode::Value; }
  static std::u16string Where(const void* out) { return CLogWrapper::MakeBin(out); }

  Mode mode;
};

std::u16string LogItem::Field(Mode mode) const { return std::visit(FieldMaker{mode}, value_); }

std::u16string MakeItems(std::span<const LogItem> items, LogItem::Mode mode) {
  std::u16string text;
  for (const LogItem& item : items) CLogWrapper::AppendItem(text, item.Field(mode));
  return text;
}

}  // namespace ulvermon::netio
