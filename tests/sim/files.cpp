#include "platform/files.h"

#include <algorithm>
#include <map>
#include <memory>
#include <utility>

#include "base/bytes.h"
#include "base/path.h"
#include "base/text.h"
#include "sim/files.h"
#include "sim/sim.h"

// Nearly every test logs, so what a log line needs here gives no other thread a turn: that would cost time and show
// nothing, as the logger holds its locks throughout.
namespace ulvermon::platform {
namespace {

struct Node {
  std::u16string name;
  bool isFolder = false;
  std::string content;
  int openCount = 0;
};

// By path in upper case.
using Nodes = std::map<std::u16string, std::shared_ptr<Node>>;

// What an AppendFile holds. The logger outlives a world; it then finds its file closed, and opens one in the next.
using Handle = std::weak_ptr<Node>;

sim::Disk& TheDisk() { return sim::State<sim::Disk>(); }
Nodes& TheNodes() { return sim::State<Nodes>(); }

std::u16string KeyOf(std::u16string_view path) {
  std::u16string key(path);
  for (char16_t& c : key) {
    if (c >= u'a' && c <= u'z') c -= u'a' - u'A';
  }
  return key;
}

std::shared_ptr<Node> Find(std::u16string_view path) {
  ++TheDisk().lookUps;
  const auto found = TheNodes().find(KeyOf(path));
  return found == TheNodes().end() ? nullptr : found->second;
}

bool IsDrive(std::u16string_view path) { return path.size() == 2 && path[1] == u':'; }

bool IsFolder(std::u16string_view path) {
  const auto node = Find(path);
  return node ? node->isFolder : IsDrive(path);
}

std::u16string_view ParentOf(std::u16string_view path) {
  const std::u16string_view folder = FolderOf(path);
  return folder.substr(0, folder.size() - 1);
}

std::shared_ptr<Node> Create(std::u16string_view path, bool isFolder) {
  if (TheDisk().refuseCreates || path.size() > kMaxNameLength || !IsFolder(ParentOf(path))) return nullptr;
  const std::u16string name(path.substr(FolderOf(path).size()));
  return TheNodes()[KeyOf(path)] = std::make_shared<Node>(Node{name, isFolder});
}

bool CreateWithParents(std::u16string_view path) {
  if (IsDrive(path) || Find(path)) return true;
  return !path.empty() && CreateWithParents(ParentOf(path)) && Create(path, true);
}

std::vector<std::u16string> NamesIn(std::u16string_view folder, std::u16string_view prefix) {
  const std::u16string folderKey = KeyOf(folder);
  std::vector<std::u16string> names;
  for (const auto& [key, node] : TheNodes()) {
    if (ParentOf(key) == folderKey && StartsWithIgnoreCase(node->name, prefix)) names.push_back(node->name);
  }
  std::ranges::reverse(names);  // so that nobody comes to rely on a sorted listing
  return names;
}

bool Remove(std::u16string_view path) { return !TheDisk().refuseRemovals && TheNodes().erase(KeyOf(path)) != 0; }

std::shared_ptr<Node> NodeOf(void* handle) { return handle ? static_cast<Handle*>(handle)->lock() : nullptr; }

}  // namespace

bool PathExists(std::u16string_view path) {
  const sim::Unwatched unwatched;
  return Find(path) || IsDrive(path);
}

bool CreateFolders(std::u16string_view path) {
  const sim::Call call;
  return CreateWithParents(path);
}

bool RemoveFolder(std::u16string_view path) {
  const sim::Call call;
  return IsFolder(path) && NamesIn(path, u"").empty() && Remove(path);
}

bool RemoveFile(std::u16string_view path) {
  const sim::Call call;
  const auto node = Find(path);
  return node && !node->isFolder && node->openCount == 0 && Remove(path);
}

std::optional<std::vector<std::u16string>> ListFolder(std::u16string_view folder, std::u16string_view prefix) {
  const sim::Call call;
  if (TheDisk().refuseListings || !IsFolder(folder)) return std::nullopt;
  return NamesIn(folder, prefix);
}

std::optional<std::vector<uint8_t>> ReadWholeFile(std::u16string_view path) {
  const sim::Call call;
  const auto node = Find(path);
  if (!node || node->isFolder) return std::nullopt;
  return ToBytes(AsBytes(node->content));
}

bool AppendFile::Open(std::u16string_view path) {
  Close();
  const sim::Call call;
  auto node = Find(path);
  if (!node) node = Create(path, false);
  if (!node || node->isFolder) return false;
  ++node->openCount;
  handle_ = new Handle(node);
  return true;
}

bool AppendFile::IsOpen() const {
  const sim::Unwatched unwatched;
  return NodeOf(handle_) != nullptr;
}

bool AppendFile::Append(std::span<const uint8_t> bytes) {
  const sim::Unwatched unwatched;
  const auto node = NodeOf(handle_);
  if (!node || TheDisk().refuseWrites) return false;
  node->content += AsChars(bytes);
  return true;
}

std::optional<uint64_t> AppendFile::Size() const {
  const sim::Unwatched unwatched;
  const auto node = NodeOf(handle_);
  if (!node) return std::nullopt;
  return node->content.size();
}

bool AppendFile::Close() {
  const sim::Unwatched unwatched;
  if (const auto node = NodeOf(handle_)) --node->openCount;
  delete static_cast<Handle*>(std::exchange(handle_, nullptr));
  return true;
}

}  // namespace ulvermon::platform
