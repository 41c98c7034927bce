#include "platform/files.h"

#include <cstdint>
#include <map>
#include <memory>
#include <stdexcept>
#include <utility>

#include "base/bytes.h"
#include "base/deadline.h"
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
  EntryKind kind = EntryKind::File;
  Owner owner = Owner::Other;
  bool guarded = false;
  std::u16string linkTarget;
  std::string content;
  int openCount = 0;  // handles of AppendFile, which share reading and writing but not deleting
  int names = 1;
  sim::Holds holds;
};

constexpr int kMostLinksFollowed = 32;

// One name of a node, as it was made.
struct Name {
  std::u16string name;
  std::shared_ptr<Node> node;
};

// By path in upper case.
using Nodes = std::map<std::u16string, Name>;

// What an AppendFile holds. The logger outlives a world; it then finds its file closed, and opens one in the next.
using Handle = std::weak_ptr<Node>;

// What a Folder holds: the path at which the folder was opened, which passes no link, and the folder itself. A known
// folder has no node.
struct FolderHandle {
  std::u16string path;
  std::shared_ptr<Node> node;
};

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
  return found == TheNodes().end() ? nullptr : found->second.node;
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

std::u16string_view ParentOf(std::u16string_view path) {
  const std::u16string_view folder = FolderOf(path);
  return folder.substr(0, folder.size() - 1);
}

// They are there on every system, and the folder of the module is there with it.
bool IsKnownFolder(std::u16string_view path) {
  const sim::Disk& disk = TheDisk();
  const std::u16string& module = sim::State<sim::Machine>().modulePath;
  return IsDrive(path) || EqualsIgnoreCase(path, disk.commonAppData.value_or(u"")) ||
         EqualsIgnoreCase(path, disk.programFiles.value_or(u"")) ||
         (!module.empty() && EqualsIgnoreCase(path, ParentOf(module)));
}

bool IsFolder(std::u16string_view path) {
  const auto node = Find(path);
  return node ? node->kind == EntryKind::Folder : IsKnownFolder(Resolve(path));
}

bool IsPlainFile(const Node& node) { return node.kind == EntryKind::File; }

Owner CreatorOf() { return fakes::Spooler().ActsAsSpooler() ? Owner::System : Owner::Other; }

std::shared_ptr<Node> Create(std::u16string_view path, EntryKind kind) {
  const std::u16string resolved = Resolve(path);
  if (TheDisk().refuseCreates || path.size() > kMaxNameLength || resolved.empty() || !IsFolder(ParentOf(resolved))) {
    return nullptr;
  }
  const auto node = std::make_shared<Node>(Node{.kind = kind, .owner = CreatorOf()});
  TheNodes()[KeyOf(resolved)] = Name{std::u16string(path.substr(FolderOf(path).size())), node};
  return node;
}

bool CreateWithParents(std::u16string_view path) {
  if (IsKnownFolder(path) || Find(path)) return true;
  return !path.empty() && CreateWithParents(ParentOf(path)) && Create(path, EntryKind::Folder);
}

// The names in a folder given by a path that passes no link, in ascending order without regard to case, as the disk's
// own index gives them, and at most `most` of them, each counted as a look-up and toward `most` whatever it names.
std::vector<std::u16string> NamesIn(std::u16string_view folder, std::u16string_view prefix, bool plainFilesOnly,
                                    size_t most = SIZE_MAX) {
  const std::u16string folderKey = KeyOf(folder);
  std::vector<std::u16string> names;
  size_t returned = 0;
  for (const auto& [key, name] : TheNodes()) {
    if (returned == most) break;
    if (ParentOf(key) != folderKey || !StartsWithIgnoreCase(name.name, prefix)) continue;
    ++returned;
    ++TheDisk().lookUps;
    if (!plainFilesOnly || IsPlainFile(*name.node)) names.push_back(name.name);
  }
  return names;
}

bool RemoveExactly(std::u16string_view path) {
  if (TheDisk().refuseRemovals) return false;
  const auto found = TheNodes().find(KeyOf(path));
  if (found == TheNodes().end()) return false;
  --found->second.node->names;
  TheNodes().erase(found);
  return true;
}

bool Remove(std::u16string_view path) { return RemoveExactly(Resolve(path)); }

// Where a folder given by its path is, a link at its end followed as well.
std::u16string ResolveFolder(std::u16string_view path) {
  return std::u16string(ParentOf(Resolve(std::u16string(path) + u"\\*")));
}

std::shared_ptr<Node> NodeOf(void* handle) { return handle ? static_cast<Handle*>(handle)->lock() : nullptr; }

// An open by path breaks an oplock and waits for the break to be acknowledged, as the system's does.
void WaitOutOplock(const std::shared_ptr<Node>& node) {
  sim::Block(
      "an open of an oplocked file", [node] { return !node->holds.oplocked; }, kInfinite);
}

void AfterLook(std::u16string_view path) {
  const auto look = TheDisk().afterLook;  // a copy, so that the hook may replace itself
  if (look) look(path);
}

// ---- Entries of a Folder ----

const FolderHandle* FolderOfHandle(void* handle) { return static_cast<const FolderHandle*>(handle); }

// A folder that was deleted or replaced since it was opened leads nowhere, as a folder deleted under its handle does.
bool StillThere(const FolderHandle& folder) {
  return folder.node ? FindExactly(folder.path) == folder.node : IsKnownFolder(folder.path);
}

// The full path of an entry of the folder, when the folder is still there and the name names one entry of it.
std::optional<std::u16string> EntryPath(const FolderHandle* folder, std::u16string_view name) {
  if (!folder || !StillThere(*folder) || name.empty() || name.find(u'\\') != std::u16string_view::npos) {
    return std::nullopt;
  }
  return folder->path + u"\\" + std::u16string(name);
}

std::shared_ptr<Node> LookUp(std::u16string_view path) {
  ++TheDisk().lookUps;
  return FindExactly(path);
}

// What an open that completes at once finds, before what it asks for.
OpenResult Ownership(const Node* node) {
  if (!node) return OpenResult::Missing;
  if (!IsPlainFile(*node) || node->names > 1) return OpenResult::Foreign;
  if (node->holds.oplocked) return OpenResult::Busy;
  return node->owner == Owner::Other ? OpenResult::Foreign : OpenResult::Opened;
}

}  // namespace

}  // namespace ulvermon::platform

namespace ulvermon::sim {

using platform::EntryKind;

Holds& HoldsOf(std::u16string_view path) {
  const Unwatched unwatched;
  const auto node = platform::FindExactly(platform::Resolve(path));
  if (!node) throw std::runtime_error("nothing stands there to hold");
  return node->holds;
}

void MakeFolders(std::u16string_view path) {
  const Unwatched unwatched;
  if (!platform::CreateWithParents(path)) throw std::runtime_error("no folder can be made there");
}

void MakeFile(std::u16string_view path, size_t size) {
  const Unwatched unwatched;
  MakeFolders(platform::ParentOf(path));
  auto file = platform::FindExactly(platform::Resolve(path));
  if (!file) file = platform::Create(path, EntryKind::File);
  if (!file || file->kind != EntryKind::File) throw std::runtime_error("no file can be made there");
  file->content.append(size, '\0');
}

void MakeLink(std::u16string_view path, std::u16string_view target) {
  const Unwatched unwatched;
  const auto link = platform::Create(path, EntryKind::Link);
  if (!link) throw std::runtime_error("no link can be made there");
  link->linkTarget = target;
}

void AddName(std::u16string_view path, std::u16string_view other) {
  const Unwatched unwatched;
  const auto file = platform::FindExactly(platform::Resolve(path));
  const std::u16string resolved = platform::Resolve(other);
  if (!file || file->kind != EntryKind::File || !platform::IsFolder(platform::ParentOf(resolved))) {
    throw std::runtime_error("no second name can be given there");
  }
  ++file->names;
  platform::TheNodes()[platform::KeyOf(resolved)] = {std::u16string(other.substr(FolderOf(other).size())), file};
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
  std::optional<Entry> entry;
  if (const auto node = Find(path)) {
    WaitOutOplock(node);
    entry = Entry{node->kind, node->owner};
  } else if (IsKnownFolder(Resolve(path))) {
    entry = Entry{EntryKind::Folder, Owner::System};
  }
  AfterLook(path);
  return entry;
}

bool RemoveFolder(std::u16string_view path) {
  const sim::Call call;
  const auto node = Find(path);
  return node && node->kind == EntryKind::Folder && NamesIn(ResolveFolder(path), u"", false).empty() && Remove(path);
}

bool RemoveFile(std::u16string_view path) {
  const sim::Call call;
  const auto node = Find(path);
  if (!node || !IsPlainFile(*node)) return false;
  WaitOutOplock(node);
  return node->openCount == 0 && !node->holds.unshared && !node->holds.readOnly && Remove(path);
}

std::optional<std::vector<std::u16string>> ListFolder(std::u16string_view folder, std::u16string_view prefix) {
  const sim::Call call;
  if (TheDisk().refuseListings || !IsFolder(folder)) return std::nullopt;
  return NamesIn(ResolveFolder(folder), prefix, true);
}

std::optional<std::vector<uint8_t>> ReadWholeFile(std::u16string_view path) {
  const sim::Call call;
  const auto node = Find(path);
  if (!node || !IsPlainFile(*node)) return std::nullopt;
  WaitOutOplock(node);
  if (node->holds.unshared) return std::nullopt;
  return ToBytes(AsBytes(node->content));
}

Folder::Folder(Folder&& other) noexcept : handle_(std::exchange(other.handle_, nullptr)) {}

Folder& Folder::operator=(Folder&& other) noexcept {
  std::swap(handle_, other.handle_);
  return *this;
}

Folder::~Folder() {
  const sim::Unwatched unwatched;
  delete static_cast<FolderHandle*>(handle_);
}

std::optional<Folder> Folder::OpenSystem(std::u16string_view path) {
  const sim::Call call;
  ++TheDisk().lookUps;
  const auto node = FindExactly(path);
  const bool isSystems = node ? node->kind == EntryKind::Folder && node->owner != Owner::Other : IsKnownFolder(path);
  if (!isSystems) return std::nullopt;
  Folder folder;
  folder.handle_ = new FolderHandle{std::u16string(path), node};
  return folder;
}

std::optional<Folder> Folder::OpenGuarded(std::u16string_view name) const {
  const sim::Call call;
  const auto path = EntryPath(FolderOfHandle(handle_), name);
  if (!path) return std::nullopt;
  auto node = LookUp(*path);
  if (!node) node = Create(*path, EntryKind::Folder);
  // A hold with no sharing keeps out every open after it; a handle opened before it, it cannot have been taken beside.
  if (!node || node->kind != EntryKind::Folder || node->owner == Owner::Other || node->holds.unshared) {
    return std::nullopt;
  }
  node->guarded = true;
  Folder folder;
  folder.handle_ = new FolderHandle{*path, node};
  AfterLook(*path);
  return folder;
}

std::optional<std::vector<std::u16string>> Folder::List(std::u16string_view prefix, size_t most) const {
  const sim::Call call;
  const FolderHandle* folder = FolderOfHandle(handle_);
  if (TheDisk().refuseListings || !folder || !StillThere(*folder)) return std::nullopt;
  ++TheDisk().lookUps;
  return NamesIn(folder->path, prefix, true, most);
}

OpenResult Folder::Check(std::u16string_view name) const {
  const sim::Call call;
  const auto path = EntryPath(FolderOfHandle(handle_), name);
  return path ? Ownership(LookUp(*path).get()) : OpenResult::Failed;
}

OpenResult Folder::RemoveFile(std::u16string_view name) const {
  const sim::Call call;
  const auto path = EntryPath(FolderOfHandle(handle_), name);
  if (!path) return OpenResult::Failed;
  const auto node = LookUp(*path);
  if (const OpenResult ours = Ownership(node.get()); ours != OpenResult::Opened) return ours;
  if (node->openCount > 0 || node->holds.unshared) return OpenResult::Busy;
  if (node->holds.readOnly || !RemoveExactly(*path)) return OpenResult::Refused;
  return OpenResult::Opened;
}

bool Folder::RemoveSelf() {
  const sim::Call call;
  const std::unique_ptr<FolderHandle> folder(static_cast<FolderHandle*>(std::exchange(handle_, nullptr)));
  return folder && folder->node && StillThere(*folder) && NamesIn(folder->path, u"", false).empty() &&
         RemoveExactly(folder->path);
}

bool AppendFile::Open(std::u16string_view path) {
  Close();
  const sim::Call call;
  auto node = Find(path);
  if (node) {
    if (!IsPlainFile(*node)) return false;
    WaitOutOplock(node);
    if (node->holds.unshared || node->holds.readOnly) return false;
  } else {
    node = Create(path, EntryKind::File);
  }
  if (!node) return false;
  ++node->openCount;
  handle_ = new Handle(node);
  return true;
}

OpenResult AppendFile::Open(const Folder& folder, std::u16string_view name, Disposition disposition) {
  Close();
  const sim::Call call;
  const auto path = EntryPath(FolderOfHandle(folder.handle_), name);
  if (!path) return OpenResult::Failed;
  auto node = LookUp(*path);
  if (disposition == Disposition::CreateNew) {
    if (node) return Ownership(node.get()) == OpenResult::Opened ? OpenResult::Busy : OpenResult::Foreign;
    if (TheDisk().refuseCreates) return OpenResult::Refused;
    node = Create(*path, EntryKind::File);
    if (!node) return OpenResult::Failed;
    node->guarded = true;
  } else {
    if (const OpenResult ours = Ownership(node.get()); ours != OpenResult::Opened) return ours;
    if (node->holds.unshared) return OpenResult::Busy;
    if (node->holds.readOnly) return OpenResult::Refused;
  }
  ++node->openCount;
  handle_ = new Handle(node);
  return OpenResult::Opened;
}

bool AppendFile::IsOpen() const {
  const sim::Unwatched unwatched;
  return NodeOf(handle_) != nullptr;
}

bool AppendFile::Append(std::span<const uint8_t> bytes) {
  const sim::Unwatched unwatched;
  const auto node = NodeOf(handle_);
  if (!node || TheDisk().refuseWrites || node->holds.lockedPastEnd) return false;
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
