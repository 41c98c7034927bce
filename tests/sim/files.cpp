#include "platform/files.h"

#include <algorithm>
#include <map>
#include <memory>
#include <stdexcept>
#include <utility>

#include "base/bytes.h"
#include "base/path.h"
#include "base/text.h"
#include "fakes/spooler.h"
#include "sim/files.h"
#include "sim/sim.h"

// Nearly every test logs, so what a log line needs here gives no other thread a turn: that would cost time and show
// nothing, as the logger holds its locks throughout.
namespace ulvermon::platform {
namespace {

struct Node {
  std::u16string name;
  EntryKind kind = EntryKind::File;
  Owner owner = Owner::Other;
  bool guarded = false;
  std::u16string linkTarget;
  std::string content;
  int openCount = 0;
};

constexpr int kMostLinksFollowed = 32;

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

std::shared_ptr<Node> FindExactly(std::u16string_view path) {
  const auto found = TheNodes().find(KeyOf(path));
  return found == TheNodes().end() ? nullptr : found->second;
}

// The path with every link before its last part replaced by where it leads. A loop of links leads nowhere.
std::u16string Resolve(std::u16string_view path) {
  std::u16string resolved(path);
  for (int followed = 0; followed < kMostLinksFollowed; ++followed) {
    size_t end = resolved.find(u'\\');
    for (; end != std::u16string::npos; end = resolved.find(u'\\', end + 1)) {
      const auto node = FindExactly(std::u16string_view(resolved).substr(0, end));
      if (node && node->kind == EntryKind::Link) break;
    }
    if (end == std::u16string::npos) return resolved;
    resolved = FindExactly(std::u16string_view(resolved).substr(0, end))->linkTarget + resolved.substr(end);
  }
  return u"";
}

std::shared_ptr<Node> Find(std::u16string_view path) {
  ++TheDisk().lookUps;
  return FindExactly(Resolve(path));
}

bool IsDrive(std::u16string_view path) { return path.size() == 2 && path[1] == u':'; }

// They are there on every system.
bool IsKnownFolder(std::u16string_view path) {
  const sim::Disk& disk = TheDisk();
  return IsDrive(path) || EqualsIgnoreCase(path, disk.commonAppData.value_or(u"")) ||
         EqualsIgnoreCase(path, disk.programFiles.value_or(u""));
}

bool IsFolder(std::u16string_view path) {
  const auto node = Find(path);
  return node ? node->kind == EntryKind::Folder : IsKnownFolder(Resolve(path));
}

bool IsPlainFile(const Node& node) { return node.kind == EntryKind::File; }

Owner CreatorOf() { return fakes::Spooler().ActsAsSpooler() ? Owner::System : Owner::Other; }

std::u16string_view ParentOf(std::u16string_view path) {
  const std::u16string_view folder = FolderOf(path);
  return folder.substr(0, folder.size() - 1);
}

std::shared_ptr<Node> Create(std::u16string_view path, EntryKind kind) {
  const std::u16string resolved = Resolve(path);
  if (TheDisk().refuseCreates || path.size() > kMaxNameLength || resolved.empty() || !IsFolder(ParentOf(resolved))) {
    return nullptr;
  }
  const std::u16string name(path.substr(FolderOf(path).size()));
  return TheNodes()[KeyOf(resolved)] = std::make_shared<Node>(Node{.name = name, .kind = kind, .owner = CreatorOf()});
}

bool CreateWithParents(std::u16string_view path) {
  if (IsKnownFolder(path) || Find(path)) return true;
  return !path.empty() && CreateWithParents(ParentOf(path)) && Create(path, EntryKind::Folder);
}

std::vector<std::u16string> NamesIn(std::u16string_view folder, std::u16string_view prefix, bool plainFilesOnly) {
  const std::u16string folderKey = KeyOf(Resolve(std::u16string(folder) + u"\\*"));
  std::vector<std::u16string> names;
  for (const auto& [key, node] : TheNodes()) {
    if (ParentOf(key) == ParentOf(folderKey) && StartsWithIgnoreCase(node->name, prefix) &&
        (!plainFilesOnly || IsPlainFile(*node))) {
      names.push_back(node->name);
    }
  }
  std::ranges::reverse(names);  // so that nobody comes to rely on a sorted listing
  return names;
}

bool Remove(std::u16string_view path) {
  return !TheDisk().refuseRemovals && TheNodes().erase(KeyOf(Resolve(path))) != 0;
}

std::shared_ptr<Node> NodeOf(void* handle) { return handle ? static_cast<Handle*>(handle)->lock() : nullptr; }

}  // namespace

}  // namespace ulvermon::platform

namespace ulvermon::sim {

void MakeLink(std::u16string_view path, std::u16string_view target) {
  const Unwatched unwatched;
  const auto link = platform::Create(path, platform::EntryKind::Link);
  if (!link) throw std::runtime_error("no link can be made there");
  link->linkTarget = target;
}

bool IsGuarded(std::u16string_view path) {
  const Unwatched unwatched;
  const auto node = platform::FindExactly(platform::Resolve(path));
  return node && node->guarded;
}

}  // namespace ulvermon::sim

namespace ulvermon::platform {

bool PathExists(std::u16string_view path) {
  const sim::Unwatched unwatched;
  return Find(path) || IsKnownFolder(Resolve(path));
}

std::optional<Entry> Inspect(std::u16string_view path) {
  const sim::Call call;
  if (const auto node = Find(path)) return Entry{node->kind, node->owner};
  if (IsKnownFolder(Resolve(path))) return Entry{EntryKind::Folder, Owner::System};
  return std::nullopt;
}

bool CreateFolders(std::u16string_view path) {
  const sim::Call call;
  return CreateWithParents(path);
}

bool CreateGuardedFolder(std::u16string_view path) {
  const sim::Call call;
  if (Find(path) || IsKnownFolder(Resolve(path))) return true;
  const auto folder = Create(path, EntryKind::Folder);
  if (folder) folder->guarded = true;
  return folder != nullptr;
}

bool RemoveFolder(std::u16string_view path) {
  const sim::Call call;
  const auto node = Find(path);
  return node && node->kind == EntryKind::Folder && NamesIn(path, u"", false).empty() && Remove(path);
}

bool RemoveFile(std::u16string_view path) {
  const sim::Call call;
  const auto node = Find(path);
  return node && IsPlainFile(*node) && node->openCount == 0 && Remove(path);
}

std::optional<std::vector<std::u16string>> ListFolder(std::u16string_view folder, std::u16string_view prefix) {
  const sim::Call call;
  if (TheDisk().refuseListings || !IsFolder(folder)) return std::nullopt;
  return NamesIn(folder, prefix, true);
}

std::optional<std::vector<uint8_t>> ReadWholeFile(std::u16string_view path) {
  const sim::Call call;
  const auto node = Find(path);
  if (!node || !IsPlainFile(*node)) return std::nullopt;
  return ToBytes(AsBytes(node->content));
}

bool AppendFile::Open(std::u16string_view path) {
  Close();
  const sim::Call call;
  auto node = Find(path);
  if (!node) node = Create(path, EntryKind::File);
  if (!node || !IsPlainFile(*node)) return false;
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
