#include "netio/log_wrapper.h"

#include <array>
#include <utility>

#include "platform/spooler.h"
#include "platform/system.h"

namespace ulvermon::netio {
namespace {

constexpr std::u16string_view kLibraryName = u"Quennet.dll";
constexpr size_t kMaxFormattedLength = 1023;

CLogWrapper theLog;

// Nothing when our own folder is unknown: a bare name would be looked for along the search path.
std::optional<std::u16string> LibraryPath() {
  auto path = platform::OwnModulePath();
  const size_t slash = path ? path->rfind(u'\\') : std::u16string::npos;
  if (slash == std::u16string::npos) return std::nullopt;
  return path->erase(slash + 1).append(kLibraryName);
}

template <class Function>
bool Bind(const platform::Library& module, const char* name, Function*& entry) {
  entry = module.Find<Function>(name);
  return entry != nullptr;
}

}  // namespace

CLogWrapper& NetLog() { return theLog; }

// At the process's exit a writer may have been ended in mid-line. Waiting for it would hang, so no lock is taken.
CLogWrapper::~CLogWrapper() {
  if (!libraryLock_.InUse()) CloseLibrary();
}

Result CLogWrapper::Load(std::u16string_view component) {
  if (loaded_) return Result::Success;
  CountedLock::Exclusive alone(libraryLock_);
  if (library_) return Result::Success;
  if (!component.empty()) component_ = component;

  auto library = OpenLibrary();
  if (!library) return Result::LogNotLoaded;
  if (const uint32_t refusal = library->initialize()) return static_cast<Result>(refusal);
  library_ = std::move(library);
  loaded_ = true;
  return Result::Success;
}

std::optional<CLogWrapper::LogLibrary> CLogWrapper::OpenLibrary() {
  const auto path = LibraryPath();
  if (!path) return std::nullopt;
  // A thread that serves a client sees that client's drive letters, which the client may point anywhere.
  const platform::SpoolerIdentity asSpooler;
  auto module = platform::Library::Load(*path);
  if (!module) return std::nullopt;

  LogLibrary library{std::move(*module)};
  const bool canTerminate = Bind(library.module, "QuenLog_Terminate", library.terminate);
  if (canTerminate && Bind(library.module, "QuenLog_Initialize", library.initialize) &&
      Bind(library.module, "QuenLog_Log", library.log) && Bind(library.module, "QuenLog_LogData", library.logData)) {
    return library;
  }
  if (canTerminate) library.terminate();
  return std::nullopt;
}

void CLogWrapper::Unload() {
  CountedLock::Exclusive alone(libraryLock_);
  CloseLibrary();
}

void CLogWrapper::CloseLibrary() {
  if (!library_) return;
  loaded_ = false;
  library_->terminate();
  library_.reset();
}

void CLogWrapper::Output(const char16_t* line, ByteView data) {
  CountedLock::Use use(libraryLock_);
  if (!line || !library_) return;
  try {
    if (data.data()) {
      library_->logData(component_.c_str(), static_cast<uint32_t>(data.size()), data.data(), line);
    } else {
      library_->log(component_.c_str(), line);
    }
  } catch (...) {
    // A log that fails must not fail the job.
  }
}

void CLogWrapper::ThreadLog(uint64_t id, std::u16string_view thread, bool end) {
  Write(u"CLogWrapper::ThreadLog", [&] {
    return MakeLine({u"Thread", MakeHandle(id), u"", MakeStr(thread), end ? u"End" : u"Start"});
  });
}

void CLogWrapper::WriteLog(uint64_t id, uint32_t sent, ByteView data) {
  const auto build = [&] { return MakeLine({u"Write", MakeHandle(id), u"", MakeNum(sent), MakeNum64(data.size())}); };
  Write(u"CLogWrapper::WriteLog", build, data);
}

void CLogWrapper::ReadLog(uint64_t id, ByteView data) { DataLog(u"CLogWrapper::ReadLog", u"Read", id, data); }

void CLogWrapper::ReadTawlLog(uint64_t id, ByteView data) { DataLog(u"CLogWrapper::ReadTawlLog", u"ReadE", id, data); }

void CLogWrapper::DataLog(const char16_t* writer, std::u16string_view category, uint64_t id, ByteView data) {
  const auto build = [&] { return MakeLine({category, MakeHandle(id), u"", MakeNum64(data.size())}); };
  Write(writer, build, data);
}

void CLogWrapper::NoteLog(const char16_t* writer, std::u16string_view category, uint64_t id,
                          std::optional<std::u16string_view> where, const char16_t* format, FormatArgs args) {
  Write(writer, [&] {
    std::u16string line = MakeLine({category, MakeHandle(id), u""});
    if (where) AppendItem(line, MakeStr(*where));
    if (format) AppendItem(line, MakeFormat(format, args));
    return line;
  });
}

void CLogWrapper::APILog(uint64_t id, std::u16string_view function, uint32_t result, uint32_t error,
                         std::u16string_view where, std::initializer_list<LogItem> items) {
  Write(u"CLogWrapper::APILog", [&] {
    std::u16string line =
        MakeLine({u"API", MakeHandle(id), u"", MakeStr(function), MakeNum(result), MakeNum(error), MakeStr(where)});
    if (items.size() > 0) AppendItem(line, MakeItems(items, LogItem::Mode::Value));
    return line;
  });
}

void CLogWrapper::AppendItem(std::u16string& line, std::u16string_view field) {
  if (!line.empty()) line += u',';
  line += field;
}

std::u16string CLogWrapper::MakeLine(std::initializer_list<std::u16string_view> fields) {
  std::u16string line;
  for (std::u16string_view field : fields) AppendItem(line, field);
  return line;
}

std::u16string CLogWrapper::MakeStr(std::u16string_view text, bool quoted) {
  if (!text.data()) return u"NULL";
  const std::u16string_view quote = quoted ? u"\"\"" : u"";
  std::u16string field(quote);
  for (char16_t c : text) field.append(c == u'"' ? 2 : 1, c);
  field += quote;
  return field.find_first_of(u"\",\r\n") == std::u16string::npos ? field : u'"' + field + u'"';
}

std::u16string CLogWrapper::MakeNum(uint32_t value) { return Format(u"%x", value); }

// A negative number shows its lower half alone, so that -1 reads the same at either width.
std::u16string CLogWrapper::MakeNum64(uint64_t value) {
  return static_cast<int64_t>(value) < 0 ? MakeNum(static_cast<uint32_t>(value)) : Format(u"%llx", value);
}

std::u16string CLogWrapper::MakeHandle(uint64_t id) { return id == kNoId ? u"" : MakeNum64(id); }

std::u16string CLogWrapper::MakeBin(const void* pointer) {
  return pointer ? MakeNum64(reinterpret_cast<uintptr_t>(pointer)) : u"NULL";
}

std::u16string CLogWrapper::MakeFormat(std::u16string_view format, FormatArgs args) {
  std::array<char16_t, kMaxFormattedLength + 1> text;
  FormatInto(text, format, args);
  return MakeStr(text.data());
}

}  // namespace ulvermon::netio
