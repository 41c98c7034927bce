#include "logging/log_file.h"

#include <algorithm>
#include <functional>
#include <new>
#include <utility>

#include "base/text.h"
#include "platform/known_folders.h"
#include "platform/spooler.h"
#include "platform/thread.h"

namespace ulvermon {
namespace {

using platform::AppendFile;
using platform::Folder;
using platform::OpenResult;

constexpr char16_t kMutexName[] = u"Global\\{3C9E5A21-7B04-4D6F-9A18-E2F05B7C4D93}";
constexpr std::u16string_view kFoldersBelowAppData[] = {u"VORAN", u"quennet"};

constexpr char16_t kLineFormat[] = u"%04d-%02d-%02d %02d:%02d:%02d.%03d %s  [%08lX] %s\r\n";
constexpr size_t kFixedLineLength = 39;  // all of a line but the log name and the message
constexpr size_t kMaxAppendBytes = 0x200000;
constexpr size_t kMaxUtf8BytesPerUnit = 3;

// What follows the log name in a file's name: "_YYYY-MM-DD_NN", then the extension in any case.
constexpr size_t kDatedPartLength = 14;
constexpr std::u16string_view kExtension = u".log";
constexpr size_t kTooManyFiles = 99;

// One listing gives at most this many entries, whatever they are: more than a day's indexes and the files kept
// together. The system gives only names that begin as the log's, so a flood of other names costs nothing; a flood of
// names that begin as the log's and sort before its files can hide the older of them from the rotation, which then
// deletes fewer, but it costs no more than this and the log goes on.
constexpr size_t kMostListed = 256;

bool IsSameDay(const platform::LocalTime& a, const platform::LocalTime& b) {
  return a.year == b.year && a.month == b.month && a.day == b.day;
}

// What the name of a file of the log tells.
struct NamedDay {
  platform::LocalTime day{};  // its date alone
  uint32_t index = 0;
};

bool IsRealDate(const platform::LocalTime& date) {
  constexpr uint32_t kMonths = 12;
  constexpr uint32_t kDaysIn[kMonths] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  constexpr uint32_t kFebruary = 2;
  if (date.year == 0 || date.month < 1 || date.month > kMonths || date.day < 1) return false;
  const bool leap = date.year % 4 == 0 && (date.year % 100 != 0 || date.year % 400 == 0);
  return date.day <= kDaysIn[date.month - 1] - (date.month == kFebruary && !leap ? 1 : 0);
}

// The number that `count` decimal digits at `start` spell.
std::optional<uint32_t> Digits(std::u16string_view text, size_t start, size_t count) {
  uint32_t number = 0;
  for (const char16_t c : text.substr(start, count)) {
    if (c < u'0' || c > u'9') return std::nullopt;
    number = number * 10 + (c - u'0');
  }
  return number;
}

// The date and index of a file of the log: its name in any case, a real date and an index of a day. A name that only
// looks like one, whose date no calendar has, would sort after every real one and push the log's files out.
std::optional<NamedDay> DayOfFile(std::u16string_view file, std::u16string_view logName) {
  if (file.size() != logName.size() + kDatedPartLength + kExtension.size() || !StartsWithIgnoreCase(file, logName) ||
      !EqualsIgnoreCase(file.substr(file.size() - kExtension.size()), kExtension)) {
    return std::nullopt;
  }
  const std::u16string_view dated = file.substr(logName.size(), kDatedPartLength);
  if (dated[0] != u'_' || dated[5] != u'-' || dated[8] != u'-' || dated[11] != u'_') return std::nullopt;
  const auto year = Digits(dated, 1, 4);
  const auto month = Digits(dated, 6, 2);
  const auto day = Digits(dated, 9, 2);
  const auto index = Digits(dated, 12, 2);
  if (!year || !month || !day || !index) return std::nullopt;
  const NamedDay named{.day = {.year = *year, .month = *month, .day = *day}, .index = *index};
  if (!IsRealDate(named.day) || named.index < 1 || named.index > CLogFile::kLastIndex) return std::nullopt;
  return named;
}

// Formats into a buffer that grows as needed and never shrinks.
std::span<char16_t> FormatGrowing(std::vector<char16_t>& buffer, std::u16string_view format, FormatArgs args) {
  if (buffer.empty()) buffer.resize(kLogMessageCapacity);
  const size_t length = FormatInto(buffer, format, args);
  if (length >= buffer.size()) {
    buffer.resize(length + 1);
    FormatInto(buffer, format, args);
  }
  return {buffer.data(), length};
}

std::u16string_view AsText(std::span<const char16_t> text) { return {text.data(), text.size()}; }

// Blanks out the first occurrence of each text.
void MaskText(std::span<char16_t> message, MaskedTexts masked) {
  for (const std::u16string_view text : masked) {
    const size_t start = AsText(message).find(text);
    if (start != std::u16string_view::npos) std::ranges::fill(message.subspan(start, text.size()), u'*');
  }
}

}  // namespace

CLogFile::CLogFile() : mutex_(kMutexName) {}

bool CLogFile::Open(std::u16string_view logName) {
  const CGlobalMutexLock::Hold hold = mutex_.Take();
  Reset();
  if (logName.empty() || logName.size() > kMaxNameLength) return false;
  name_ = logName;
  if (const auto now = platform::LocalTimeNow()) SelectFile(*now, 0);
  return true;
}

// Closing lets go of nothing but this process's own handle, and it runs at unload under the loader's lock, where a wait
// would hold up every thread that loads or unloads a library; so it never waits for the mutex.
bool CLogFile::Close() {
  const CGlobalMutexLock::Hold hold = mutex_.TryTake();
  if (!IsOpened() || (file_ && !file_->Close())) return false;
  Reset();
  return true;
}

void CLogFile::Reset() {
  file_.reset();
  folder_.reset();
  name_.clear();
  retryChoice_.reset();
  failedFile_.clear();
}

LogResult CLogFile::Write(MaskedTexts masked, const char16_t* format, FormatArgs args) {
  const CGlobalMutexLock::Hold hold = mutex_.Take();
  return FormatEntry(masked, format, args, platform::CurrentThreadId());
}

void CLogFile::WriteLines(const LogLine& first) {
  const CGlobalMutexLock::Hold hold = mutex_.Take();
  ForEachLine(first, [this](const LogLine& line) { FormatEntry({}, line.message, {}, line.threadId); });
}

LogResult CLogFile::DeleteAllLogs() {
  const CGlobalMutexLock::Hold hold = mutex_.Take();
  if (!IsOpened()) return LogResult::NotOpened;
  const platform::SpoolerIdentity asSpooler;
  auto folder = folder_ ? std::exchange(folder_, std::nullopt) : OpenLogFolder();
  if (file_ && !file_->Close()) return LogResult::FileFailed;
  file_.reset();
  // A folder that failed the checks may be another account's, or a link, and stays as it is.
  if (!folder) return LogResult::BadArgument;
  auto files = ListFilesOfLog(*folder);
  const LogResult result = files ? Rotate(*folder, std::move(*files), 0) : LogResult::SystemFailed;
  folder->RemoveSelf();
  return result;
}

LogResult CLogFile::FormatEntry(MaskedTexts masked, const char16_t* format, FormatArgs args, uint32_t threadId) try {
  if (!format) return LogResult::BadArgument;
  return WriteEntry(masked, FormatGrowing(message_, format, args), threadId);
} catch (const std::bad_alloc&) {
  return LogResult::OutOfMemory;
}

LogResult CLogFile::WriteEntry(MaskedTexts masked, std::span<char16_t> message, uint32_t threadId) {
  if (!IsOpened()) return LogResult::NotOpened;
  if (LineLength(message.size()) > kMaxFileSize) return LogResult::LineTooLong;
  // One reading for both the file and the line, so that a line at midnight lands in the file of its own date.
  const auto now = platform::LocalTimeNow();
  if (!now) return LogResult::SystemFailed;
  if (const LogResult result = SelectFile(*now, message.size()); result != LogResult::Ok) return result;
  MaskText(message, masked);
  if (!WriteLine(*now, AsText(message), threadId)) {
    AfterFailedAppend();
    return LogResult::AppendFailed;
  }
  return ReadFileSize();
}

bool CLogFile::WriteLine(const Time& time, std::u16string_view message, uint32_t threadId) {
  const auto args = MakeFormatArgs(time.year, time.month, time.day, time.hour, time.minute, time.second,
                                   time.millisecond, name_, threadId, message);
  return AppendUtf8(AsText(FormatGrowing(line_, kLineFormat, args)));
}

bool CLogFile::AppendUtf8(std::u16string_view line) {
  utf8_.resize(std::max(utf8_.size(), line.size() * kMaxUtf8BytesPerUnit));
  const size_t length = EncodeUtf8(line, utf8_);
  return file_->Append(Slice(utf8_, 0, std::min(length, kMaxAppendBytes)));
}

// A file that the log found may have rights that let every account read it, and so lock it from its end on; that
// lock, or any other hold, would fail every later append, and the next choice would keep the file again. So the file
// goes, and the next line's choice steps past it. A file that the log made no other account can lock: what fails it is
// the disk's, and would fail the next file as well, so it is kept, and no new file pushes an older one out.
void CLogFile::AfterFailedAppend() {
  if (fileOrigin_ == Origin::Made) return;
  failedFile_ = fileName_;
  file_.reset();
}

LogResult CLogFile::ReadFileSize() {
  const auto size = file_->Size();
  if (!size) return LogResult::FileFailed;
  fileSize_ = *size;
  return LogResult::Ok;
}

size_t CLogFile::LineLength(size_t messageLength) const { return kFixedLineLength + name_.size() + messageLength; }

bool CLogFile::HasRoom(size_t messageLength) const { return fileSize_ + LineLength(messageLength) < kMaxFileSize; }

LogResult CLogFile::SelectFile(const Time& now, size_t messageLength) {
  // The path of nearly every line. It need not look at the folder, which cannot go away under an open file.
  if (file_ && file_->IsOpen() && IsSameDay(fileTime_, now) && HasRoom(messageLength)) return LogResult::Ok;
  // Whatever made the last choice fail is likely still there: trying again on every line would make each line pay.
  if (retryChoice_ && !retryChoice_->Reached(platform::Ticks())) return LogResult::NoFile;
  const LogResult result = ChooseFile(now, messageLength);
  if (result == LogResult::Ok) {
    retryChoice_.reset();
  } else {
    file_.reset();
    retryChoice_ = platform::DeadlineIn(kRetryAfterMs);
  }
  return result;
}

// One choice opens three folders unless the last is kept from before, lists it once (twice when the one kept fails),
// opens at most each of today's listed files (99 at most), checks and deletes at most each of the listed files of the
// log (kMostListed at most), and tries at most the 99 names of the day for a new file. The current file stays open
// until the next one is, so that the rotation cannot delete it.
LogResult CLogFile::ChooseFile(const Time& now, size_t messageLength) {
  // Whichever client this thread serves, what we make and delete is the spooler's own.
  const platform::SpoolerIdentity asSpooler;
  auto files = ListKeptFolder();
  if (!files) return LogResult::NoFile;
  const Folder& folder = *folder_;

  std::vector<IndexedFile> today;
  for (const std::u16string& file : *files) {
    const NamedDay named = DayOfFile(file, name_).value();  // the listing holds only such names
    if (IsSameDay(named.day, now)) today.emplace_back(named.index, file);
  }
  std::ranges::sort(today, std::greater{});  // newest first
  uint32_t nextIndex = 1;
  if (KeepFirstWithRoom(folder, now, today, messageLength, nextIndex)) return LogResult::Ok;

  const bool rotated = Rotate(folder, std::move(*files), kLogFileNum - 1) == LogResult::Ok;
  return rotated && CreateNext(folder, now, nextIndex) ? LogResult::Ok : LogResult::NoFile;
}

// The files of the log in the folder kept from before, or, when there is none or it fails, in the folder opened anew.
// The one that failed is let go first: a folder that another process deleted stays until its last handle is closed,
// and nobody could make it again meanwhile.
std::optional<std::vector<std::u16string>> CLogFile::ListKeptFolder() {
  if (folder_) {
    if (auto files = ListFilesOfLog(*folder_)) return files;
    folder_.reset();
  }
  folder_ = OpenLogFolder();
  auto files = folder_ ? ListFilesOfLog(*folder_) : std::nullopt;
  if (!files) folder_.reset();
  return files;
}

// The folder through handles, each opened below the last, so that no link put on the path later leads anywhere.
std::optional<Folder> CLogFile::OpenLogFolder() const {
  const auto appData = platform::CommonAppDataFolder();
  if (!appData) return std::nullopt;
  size_t pathLength = appData->size() + 1 + MakeDatedName(Time{}, kLastIndex).size();
  for (const std::u16string_view below : kFoldersBelowAppData) pathLength += 1 + below.size();
  if (pathLength > kMaxNameLength) return std::nullopt;

  auto folder = Folder::OpenSystem(*appData);
  for (const std::u16string_view below : kFoldersBelowAppData) {
    if (folder) folder = folder->OpenGuarded(below);
  }
  return folder;
}

// The names of the listing that a file of the log may have; whose each file is, only its open tells.
std::optional<std::vector<std::u16string>> CLogFile::ListFilesOfLog(const Folder& folder) const {
  auto files = folder.List(name_ + u"_", kMostListed);
  if (files) std::erase_if(*files, [this](const std::u16string& file) { return !DayOfFile(file, name_); });
  return files;
}

std::u16string CLogFile::MakeDatedName(const Time& day, uint32_t index) const {
  return Format(u"%s_%04d-%02d-%02d_%02d%s", name_, day.year, day.month, day.day, index, kExtension);
}

// Keeps the newest of today's files that is ours and has room. Those that are not ours, are held or refuse to be
// written are stepped past; when the newest that opens is full, or is the one whose append failed, the next file comes
// after it.
bool CLogFile::KeepFirstWithRoom(const Folder& folder, const Time& now, std::span<const IndexedFile> newestFirst,
                                 size_t messageLength, uint32_t& nextIndex) {
  for (const auto& [index, name] : newestFirst) {
    if (EqualsIgnoreCase(name, failedFile_)) {
      nextIndex = index + 1;
      return false;
    }
    auto file = std::make_unique<AppendFile>();
    if (file->Open(folder, name, AppendFile::Disposition::OpenExisting) != OpenResult::Opened) continue;
    const auto size = file->Size();
    if (!size) continue;
    if (*size + LineLength(messageLength) < kMaxFileSize) {
      TakeFile(std::move(file), now, name, *size, Origin::Found);
      return true;
    }
    nextIndex = index + 1;
    return false;
  }
  return false;
}

// Makes the first new file of the day from `firstIndex` on. A name that is there already, whoever made it, is stepped
// past: a file made in advance by another account would let it read and rewrite every later line.
bool CLogFile::CreateNext(const Folder& folder, const Time& now, uint32_t firstIndex) {
  for (uint32_t index = firstIndex; index <= kLastIndex; ++index) {
    auto file = std::make_unique<AppendFile>();
    std::u16string name = MakeDatedName(now, index);
    const OpenResult opened = file->Open(folder, name, AppendFile::Disposition::CreateNew);
    if (opened == OpenResult::Opened) {
      TakeFile(std::move(file), now, std::move(name), 0, Origin::Made);
      return true;
    }
    if (opened != OpenResult::Busy && opened != OpenResult::Foreign) return false;  // no other name would do better
  }
  return false;
}

void CLogFile::TakeFile(std::unique_ptr<AppendFile> file, const Time& day, std::u16string name, uint64_t size,
                        Origin origin) {
  file_ = std::move(file);
  fileTime_ = day;
  fileName_ = std::move(name);
  fileSize_ = size;
  fileOrigin_ = origin;
}

// Deletes the oldest of the log's own files until `filesToLeave` remain. Date and index sort as text, so the oldest
// come first by name. Only what the folder's handle finds to be ours is counted or deleted, and a file of ours that
// somebody holds, the open file among them, is left. The work is one check and at most one delete of each listed name.
//
// The limit on what remains is for files that the log keeps of its own accord: a held file does not count, so that
// whoever holds old files cannot stop the log. It still makes a new file only when the current one is full or the day
// changes, so what it adds meanwhile is no more than it writes.
LogResult CLogFile::Rotate(const Folder& folder, std::vector<std::u16string> files, size_t filesToLeave) {
  std::erase_if(files, [&folder](const std::u16string& file) { return folder.Check(file) != OpenResult::Opened; });
  std::ranges::sort(files);

  size_t remaining = files.size();
  for (size_t i = 0; i + filesToLeave < files.size(); ++i) {
    const OpenResult removed = folder.RemoveFile(files[i]);
    if (removed == OpenResult::Opened || removed == OpenResult::Busy) --remaining;
  }
  return remaining < kTooManyFiles ? LogResult::Ok : LogResult::FileFailed;
}

}  // namespace ulvermon
