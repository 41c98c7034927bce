#include "fakes/sample_model.h"

#include <algorithm>
#include <stdexcept>

#include "base/bytes.h"
#include "base/path.h"
#include "modeldb/scramble.h"
#include "platform/files.h"
#include "platform/system.h"

namespace ulvermon::fakes {
namespace {

constexpr std::string_view kSampleText =
#include "sample_model_text.inc"
    ;

std::u16string DataFilePath() {
  const std::u16string module = platform::OwnModulePath().value();
  return std::u16string(FolderOf(module)).append(BaseNameOf(module)) + u".dat";
}

void Apply(const ModelChange& change, std::string& text) {
  const std::string key = " " + std::string(change.key) + "=\"";
  const size_t section = text.find("<" + std::string(change.section) + " ");
  const size_t start = text.find(key, section);
  if (start == std::string::npos || start > text.find('>', section)) {
    throw std::invalid_argument("the sample model has no key " + std::string(change.key) + " in that section");
  }
  const size_t end = text.find('"', start + key.size()) + 1;
  text.replace(start, end - start, change.value ? key + std::string(*change.value) + '"' : " ");
}

}  // namespace

std::string SampleModelText(std::initializer_list<ModelChange> changes) {
  std::string text(kSampleText);
  for (const ModelChange& change : changes) Apply(change, text);
  return text;
}

void InstallSampleModel(std::initializer_list<ModelChange> changes) { InstallModelText(SampleModelText(changes)); }

void InstallModelText(std::string_view text) {
  Bytes packed(text.size());
  std::ranges::transform(AsBytes(text), packed.begin(), ScrambleModelByte);
  RemoveModel();
  const std::u16string path = DataFilePath();
  platform::AppendFile file;
  if (!file.Open(path) || !file.Append(packed)) {  // in the module's folder, which is there
    throw std::runtime_error("cannot write the model data file");
  }
}

void RemoveModel() { platform::RemoveFile(DataFilePath()); }

}  // namespace ulvermon::fakes
