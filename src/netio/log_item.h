#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <variant>

namespace ulvermon::netio {

// The id of a line that belongs to no port.
inline constexpr uint64_t kNoId = ~uint64_t{0};

// One argument shown in a trace or an API line. It borrows texts and results, which must outlive it.
class LogItem {
 public:
  // How an item that stands for a result is shown: by where it will be stored, or by what was stored there.
  enum class Mode { Pointer, Value };

  static LogItem Number(uint32_t value) { return LogItem(value); }
  static LogItem Number64(uint64_t value) { return LogItem(value); }  // signed numbers too
  static LogItem Id(uint64_t id) { return LogItem(Handle{id}); }      // a port's id, or a socket
  static LogItem Text(std::u16string_view text) { return LogItem(text); }
  static LogItem Address(const void* pointer) { return LogItem(pointer); }

  // Results; each pointer may be null.
  static LogItem Out(const uint32_t* value) { return LogItem(value); }
  static LogItem Out(const uint64_t* value) { return LogItem(value); }

  std::u16string Field(Mode mode) const;

 private:
  struct Handle {
    uint64_t id;
  };
  struct FieldMaker;
  using Value =
      std::variant<uint32_t, uint64_t, Handle, std::u16string_view, const void*, const uint32_t*, const uint64_t*>;

  explicit LogItem(Value value) : value_(value) {}

  Value value_;
};

// The items as one comma-separated text.
std::u16string MakeItems(std::span<const LogItem> items, LogItem::Mode mode);

}  // namespace ulvermon::netio
