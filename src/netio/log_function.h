#pragma once

#include <cstdint>
#include <initializer_list>
#include <string_view>
#include <vector>

#include "netio/log_wrapper.h"

namespace ulvermon::netio {

// Traces a function from its stack: a "->" line when made, and a "<-" line with the result when it ends.
//
//   CLogFunction trace(NetLog(), id, u"Name", {LogItem::Number(kind)});
//   if (!open) return trace.Return(Result::Refused);
//
// A function that is left without Return, by an exception, is shown as having failed.
class CLogFunction {
 public:
  CLogFunction() = default;
  CLogFunction(CLogWrapper& log, uint64_t id, std::u16string_view function, std::initializer_list<LogItem> items = {}) {
    Start(log, id, function, items);
  }
  ~CLogFunction() { Finish(); }
  CLogFunction(const CLogFunction&) = delete;
  CLogFunction& operator=(const CLogFunction&) = delete;

  void Start(CLogWrapper& log, uint64_t id, std::u16string_view function, std::initializer_list<LogItem> items = {});

  [[nodiscard]] Result Return(Result result) { return result_ = result; }

  // Writes the exit line now rather than at the end of the scope.
  void Finish();

 private:
  void Output(bool entry) const;

  CLogWrapper* log_ = nullptr;  // set from the entry line to the exit line
  uint64_t id_ = kNoId;
  std::u16string_view function_;
  std::vector<LogItem> items_;
  Result result_ = Result::Failure;
};

}  // namespace ulvermon::netio
