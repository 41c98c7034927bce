// The small pieces of the platform: clock, last error, libraries, registry, code page and system.

#include <algorithm>
#include <chrono>

#include "base/text.h"
#include "fakes/spooler.h"
#include "platform/clock.h"
#include "platform/code_page.h"
#include "platform/last_error.h"
#include "platform/library.h"
#include "platform/registry.h"
#include "platform/system.h"
#include "sim/scheduler.h"
#include "sim/sim.h"

namespace ulvermon::platform {
namespace {

thread_local uint32_t lastError = 0;

sim::Machine& TheMachine() { return sim::State<sim::Machine>(); }

struct Registry {
  std::map<std::pair<std::u16string, std::u16string>, RegistryValue> values;
};

// Names are not case-sensitive, and a backslash at the end of a key means nothing.
std::pair<std::u16string, std::u16string> RegistryPath(std::u16string key, std::u16string name) {
  if (key.ends_with(u'\\')) key.pop_back();
  for (std::u16string* text : {&key, &name}) {
    for (char16_t& c : *text) c = c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c | 0x20) : c;
  }
  return {key, name};
}

}  // namespace

void Delay(uint32_t ms) {
  sim::Call call;
  sim::Block(
      "time to pass", [] { return false; }, ms);
}

namespace {

std::optional<LocalTime> ReadLocalTime() {
  namespace chrono = std::chrono;
  sim::Unwatched unwatched;
  if (TheMachine().clockUnreadable) return std::nullopt;
  constexpr chrono::sys_days kFirstDay = chrono::year(2031) / 3 / 14;
  const auto now = kFirstDay + chrono::hours(9) + chrono::milliseconds(sim::Now());
  const auto midnight = chrono::floor<chrono::days>(now);
  const chrono::year_month_day date(midnight);
  const auto ms = static_cast<uint32_t>((now - midnight).count());
  return LocalTime{static_cast<uint32_t>(int(date.year())),
                   unsigned(date.month()),
                   unsigned(date.day()),
                   ms / 3'600'000,
                   ms / 60'000 % 60,
                   ms / 1000 % 60,
                   ms % 1000};
}

}  // namespace

std::optional<LocalTime> LocalTimeNow() {
  const auto now = ReadLocalTime();
  std::function<void()> hook;
  {
    const sim::Unwatched unwatched;
    hook = TheMachine().onLocalTimeRead;
  }
  if (hook) hook();
  return now;
}

uint32_t LastError() { return lastError; }
void SetLastErrorCode(uint32_t code) { lastError = code; }

// A simulated module is its path.
std::optional<Library> Library::Load(const std::u16string& path) {
  sim::Call call;
  if (!TheMachine().libraries.contains(path)) return std::nullopt;
  ++TheMachine().libraryLoads[path];
  if (!fakes::Spooler().ActsAsSpooler()) ++TheMachine().libraryLoadsAsClient;
  sim::CountHandles(+1);
  return Library(new std::u16string(path));
}

void* Library::FindAddress(const char* name) const {
  sim::Call call;
  return TheMachine().libraries[*static_cast<std::u16string*>(module_.get())][name];
}

void Library::Free::operator()(void* module) const {
  sim::Call call;
  const std::unique_ptr<std::u16string> path(static_cast<std::u16string*>(module));
  --TheMachine().libraryLoads[*path];
  sim::CountHandles(-1);
}

std::optional<RegistryValue> ReadRegistry(const std::u16string& key, const std::u16string& name, size_t maxSize) {
  sim::Call call;
  const auto& values = sim::State<Registry>().values;
  const auto found = values.find(RegistryPath(key, name));
  if (found == values.end() || found->second.data.size() > maxSize) return std::nullopt;
  return found->second;
}

bool WriteRegistry(const std::u16string& key, const std::u16string& name, ValueType type, ByteView data) {
  sim::Call call;
  if (TheMachine().refuseRegistryWrites) return false;
  sim::State<Registry>().values[RegistryPath(key, name)] = {type, ToBytes(data)};
  return true;
}

// The simulated code page is the first 256 characters.
std::string ToAnsi(std::u16string_view text) {
  std::string bytes;
  for (char16_t c : text) bytes.push_back(c <= 0xFF ? static_cast<char>(c) : '?');
  return bytes;
}

std::u16string FromAnsi(std::string_view text) { return Widen(text); }

void SetOwnModule(void* /*module*/) {}

std::optional<std::u16string> OwnModulePath() {
  sim::Call call;
  const std::u16string& path = TheMachine().modulePath;
  if (path.empty() || path.size() > kMaxNameLength) return std::nullopt;
  return path;
}

SystemVersion ReadSystemVersion() {
  sim::Call call;
  return TheMachine().version;
}

std::optional<std::u16string> ExpandEnvironment(const std::u16string& text) {
  sim::Call call;
  std::u16string expanded = text;
  for (const auto& [name, value] : TheMachine().environment) {
    const std::u16string reference = u"%" + name + u"%";
    for (size_t at = 0; (at = expanded.find(reference, at)) != std::u16string::npos; at += value.size()) {
      expanded.replace(at, reference.size(), value);
    }
  }
  if (expanded.size() > kMaxNameLength) return std::nullopt;
  return expanded;
}

void WriteDebugOutput(const char16_t* text) {
  sim::Call call;
  TheMachine().debugOutput.emplace_back(text);
}

}  // namespace ulvermon::platform
