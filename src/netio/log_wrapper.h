#pragma once

#include <atomic>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>

#include "base/bytes.h"
#include "base/format.h"
#include "netio/counted_lock.h"
#include "netio/log_item.h"
#include "netio/result.h"
#include "platform/library.h"

namespace ulvermon::netio {

// The result that an API line gives for a call that answered -1.
inline constexpr uint32_t kCallFailed = 0xFFFFFFFF;

// Writes the network library's comma-separated lines to the outside log library, and drops them unbuilt while that
// is not loaded. Any thread may write; no writer throws. A line holds a use of libraryLock_, which Load and Unload
// take exclusively, so the library never goes away under a line. Nothing else is locked while it is held.
class CLogWrapper {
 public:
  ~CLogWrapper();

  // Loads the log library from beside our own module, unless it is loaded. Answers LogNotLoaded, or the library's own
  // code when it refuses to start.
  Result Load(std::u16string_view component);
  void Unload();

  void ThreadLog(uint64_t id, std::u16string_view thread, bool end);

  // `data` is all that the caller asked to send.
  void WriteLog(uint64_t id, uint32_t sent, ByteView data);
  void ReadLog(uint64_t id, ByteView data);
  void ReadTawlLog(uint64_t id, ByteView data);

  // A null format leaves the text out.
  template <class... Args>
  void PowerLog(uint64_t id, const char16_t* format, const Args&... args) {
    NoteLog(u"CLogWrapper::PowerLog", u"Power", id, std::nullopt, format, MakeFormatArgs(args...));
  }
  template <class... Args>
  void ErrorLog(uint64_t id, std::u16string_view where, const char16_t* format, const Args&... args) {
    NoteLog(u"CLogWrapper::ErrorLog", u"Error", id, where, format, MakeFormatArgs(args...));
  }
  template <class... Args>
  void InfoLog(uint64_t id, std::u16string_view where, const char16_t* format, const Args&... args) {
    NoteLog(u"CLogWrapper::InfoLog", u"Info", id, where, format, MakeFormatArgs(args...));
  }

  // A failed call of the system's `function`.
  void APILog(uint64_t id, std::u16string_view function, uint32_t result, uint32_t error, std::u16string_view where,
              std::initializer_list<LogItem> items = {});

  // Sends the line that `build` makes, or the name of its `writer` when memory runs out. Bytes go along with it.
  template <class Build>
  void Write(const char16_t* writer, Build build, ByteView data = {}) {
    if (!loaded_) return;
    try {
      Output(build().c_str(), data);
    } catch (...) {
      Output(writer, data);
    }
  }
  void Output(const char16_t* line, ByteView data = {});

  // The fields of a line.
  static void AppendItem(std::u16string& line, std::u16string_view field);
  static std::u16string MakeLine(std::initializer_list<std::u16string_view> fields);
  static std::u16string MakeStr(std::u16string_view text, bool quoted = false);
  static std::u16string MakeNum(uint32_t value);
  static std::u16string MakeNum64(uint64_t value);
  static std::u16string MakeHandle(uint64_t id);
  static std::u16string MakeBin(const void* pointer);
  static std::u16string MakeFormat(std::u16string_view format, FormatArgs args);  // cut at 1023 characters

 private:
  struct LogLibrary {
    platform::Library module;
    uint32_t (*initialize)();
    uint32_t (*terminate)();
    void (*log)(const char16_t* component, const char16_t* line);
    void (*logData)(const char16_t* component, uint32_t count, const uint8_t* bytes, const char16_t* line);
  };

  static std::optional<LogLibrary> OpenLibrary();
  void CloseLibrary();
  void NoteLog(const char16_t* writer, std::u16string_view category, uint64_t id,
               std::optional<std::u16string_view> where, const char16_t* format, FormatArgs args);
  void DataLog(const char16_t* writer, std::u16string_view category, uint64_t id, ByteView data);

  CountedLock libraryLock_;
  std::optional<LogLibrary> library_;
  std::u16string component_;
  std::atomic<bool> loaded_ = false;  // library_ has a value; spares an unwanted line the lock
};

// The one wrapper of the network library.
CLogWrapper& NetLog();

}  // namespace ulvermon::netio
