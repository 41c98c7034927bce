#include "logging/quen_log_library.h"

#include <utility>

#include "base/product.h"
#include "base/text.h"
#include "logging/log_output.h"
#include "platform/known_folders.h"
#include "platform/spooler.h"

namespace ulvermon {
namespace {

constexpr char16_t kLibraryName[] = u"\\Quennet.dll";

struct CategoryTag {
  uint32_t category;
  const char16_t* tag;
};

constexpr CategoryTag kCategoryTags[] = {
    {0, u"!!!"}, {1, u"API"}, {2, u"PRT"},  {3, u"CLI"},   {4, u"SRV"},
    {5, u"SPL"}, {6, u"PMT"}, {7, u"KRX5"}, {999, u"---"},
};

const char16_t* TagOf(uint32_t category) {
  for (const CategoryTag& entry : kCategoryTags) {
    if (entry.category == category) return entry.tag;
  }
  return u"KRX";
}

std::optional<platform::Library> LoadFromProgramFiles() {
  const auto programFiles = platform::ProgramFilesFolder();
  if (!programFiles) return std::nullopt;
  const std::u16string path = *programFiles + kProductFolder + kLibraryName;
  if (path.size() > kMaxNameLength) return std::nullopt;
  // A thread that serves a client sees that client's drive letters, which the client may point anywhere.
  const platform::SpoolerIdentity asSpooler;
  return platform::Library::Load(path);
}

}  // namespace

bool CQuenLogLibrary::Load() {
  Unload();
  auto library = LoadFromProgramFiles();
  if (!library) return false;
  auto* const initialize = library->Find<RunFunction>("QuenLog_Initialize");
  auto* const terminate = library->Find<RunFunction>("QuenLog_Terminate");
  auto* const log = library->Find<LogFunction>("QuenLog_Log");
  // We send no data, but a library without that entry point is not the one we know.
  if (!initialize || !terminate || !log || !library->Find<void()>("QuenLog_LogData")) return false;
  loaded_ = Loaded{std::move(*library), initialize, terminate, log};
  return true;
}

void CQuenLogLibrary::Log(uint32_t category, const char16_t* message) {
  if (!loaded_) return;
  const platform::SpoolerIdentity asSpooler;
  if (!loaded_->initialized && loaded_->initialize() != 0) return;
  loaded_->initialized = true;
  loaded_->log(TagOf(category), message);
}

void CQuenLogLibrary::Log(uint32_t category, const char16_t* format, FormatArgs args) {
  char16_t message[kLogMessageCapacity];
  FormatInto(message, format ? format : u"(null)", args);
  Log(category, message);
}

void CQuenLogLibrary::EndRun() {
  if (!loaded_ || !loaded_->initialized) return;
  const platform::SpoolerIdentity asSpooler;
  if (loaded_->terminate() == 0) loaded_->initialized = false;
}

}  // namespace ulvermon
