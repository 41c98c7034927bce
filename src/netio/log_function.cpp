#include "netio/log_function.h"

#include <new>

namespace ulvermon::netio {

void CLogFunction::Start(CLogWrapper& log, uint64_t id, std::u16string_view function,
                         std::initializer_list<LogItem> items) {
  log_ = &log;
  id_ = id;
  function_ = function;
  try {
    items_ = items;
  } catch (const std::bad_alloc&) {
    // The function runs all the same, traced without its arguments.
  }
  Output(true);
}

void CLogFunction::Finish() {
  if (log_) Output(false);
  log_ = nullptr;
}

void CLogFunction::Output(bool entry) const {
  log_->Write(u"CLogFunction::Output", [&] {
    const std::u16string result = entry ? u"" : CLogWrapper::MakeNum(static_cast<uint32_t>(result_));
    std::u16string line = CLogWrapper::MakeLine(
        {entry ? u"->" : u"<-", CLogWrapper::MakeHandle(id_), result, CLogWrapper::MakeStr(function_)});
    // Only a call that succeeded has stored its results.
    const auto mode = !entry && result_ == Result::Success ? LogItem::Mode::Value : LogItem::Mode::Pointer;
    if (!items_.empty()) CLogWrapper::AppendItem(line, MakeItems(items_, mode));
    return line;
  });
}

}  // namespace ulvermon::netio
