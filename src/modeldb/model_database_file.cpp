#include "modeldb/model_database_file.h"

#include <algorithm>

#include "base/path.h"
#include "base/text.h"
#include "modeldb/scramble.h"
#include "platform/files.h"
#include "platform/system.h"

namespace ulvermon {
namespace {

constexpr std::u16string_view kDefaultName = u"ZOVPrtMgr.dat";

}  // namespace

std::u16string CModelDatabaseFile::NameForModule() {
  const auto module = platform::OwnModulePath();
  if (!module) return {};
  return std::u16string(BaseNameOf(*module)) + u".dat";
}

void CModelDatabaseFile::SetName(std::u16string_view name) {
  path_ = FolderOf(platform::OwnModulePath().value_or(u""));
  path_ += name.empty() ? kDefaultName : name;
}

std::optional<std::u16string> CModelDatabaseFile::ReadText() const {
  if (path_.size() > kMaxNameLength) return std::nullopt;
  const auto bytes = platform::ReadWholeFile(path_);
  if (!bytes) return std::nullopt;
  std::u16string text(bytes->size(), u'\0');
  std::ranges::transform(*bytes, text.begin(), ScrambleModelByte);
  return text;
}

}  // namespace ulvermon
