#include "logging/log_file.h"

#include <algorithm>
#include <new>

#include "base/text.h"
#include "platform/known_folders.h"
#include "platform/spooler.h"
#include "platform/thread.h"

namespace ulvermon {
namespace {

constexpr char16_t kMutexName[] = u"Global\\{3C9E5A21-7B04-4D6F-9A18-E2F05B7C4D93}";
constexpr std::u16string_view kFoldersBelowAppData[] = {u"VORAN", u"quennet"};

constexpr char16_t kLineFormat[] = u"%04d-%02d-%02d %02d:%02d:%02d.%03d %s  [%08lX] %s\r\n";
constexpr size_t kFixedLineLength = 39;  // all of a line but the log name and the message
constexpr size_t kMaxAppendBytes = 0x200000;
constexpr size_t kMaxUtf8BytesPerUnit = 3;

// What follows the log name in a file's name; any character may stand for a "#".
constexpr std::u16string_view kDateShape = u"_####-##-##_##";
constexpr std::u16string_view kExtension = u".log";
constexpr size_t kTooManyFiles = 99;

bool IsPlainFile(std::u16string_view path) {
  const auto entry = platform::Inspect(path);
  return entry && entry->kind == platform::EntryKind::File;
}

// Anyone may make folders below the application data. One of theirs, or a link that they put there, could lead our
// writes and deletes anywhere, so we use a folder only when nobody but the system and its administrators can change it.
bool IsTrustedFolder(std::u16string_view path) {
  const auto entry = platform::Inspect(path);
  return entry && entry->kind == platform::EntryKind::Folder && entry->owner != platform::Owner::Other;
}

bool IsSameDay(const platform::LocalTime& a, const platform::LocalTime& b) {
  return a.year == b.year && a.month == b.month && a.day == b.day;
}

bool IsFileOfLog(std::u16string_view file, std::u16string_view logName) {
  if (file.size() != logName.size() + kDateShape.size() + kExtension.size()) return false;
  const auto fits = [](char16_t shape, char16_t c) { return shape == u'#' || shape == c; };
  return StartsWithIgnoreCase(file, logName) &&
         std::ranges::equal(kDateShape, file.substr(logName.size(), kDateShape.size()), fits) &&
         EqualsIgnoreCase(file.substr(file.size() - kExtension.size()), kExtension);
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
  if (!IsOpened() || !file_.Close()) return false;
  Reset();
  return true;
}

void CLogFile::Reset() {
  file_.Close();
  name_.clear();
  folder_.clear();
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
  const bool ours = MakeLogFolder();
  if (!file_.Close()) return LogResult::FileFailed;
  const LogResult result = Rotate(0);
  // A folder that failed the checks may be another account's, or a link, and stays as it is.
  if (ours) platform::RemoveFolder(folder_);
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
  if (!WriteLine(*now, AsText(message), threadId)) return LogResult::AppendFailed;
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
  return file_.Append(Slice(utf8_, 0, std::min(length, kMaxAppendBytes)));
}

LogResult CLogFile::ReadFileSize() {
  const auto size = file_.Size();
  if (!size) return LogResult::FileFailed;
  fileSize_ = *size;
  return LogResult::Ok;
}

size_t CLogFile::LineLength(size_t messageLength) const { return kFixedLineLength + name_.size() + messageLength; }

bool CLogFile::HasRoom(size_t messageLength) const { return fileSize_ + LineLength(messageLength) < kMaxFileSize; }

LogResult CLogFile::SelectFile(const Time& now, size_t messageLength) {
  // The path of nearly every line. It need not look at the folder, which cannot go away under an open file.
  if (file_.IsOpen() && IsSameDay(fileTime_, now) && HasRoom(messageLength)) return LogResult::Ok;

  // Whichever client this thread serves, what we make and delete is the spooler's own, and its drive letters are ours.
  const platform::SpoolerIdentity asSpooler;
  // The current file stays open until the next is opened: the rotation before that must not delete it.
  if (!MakeLogFolder() || MakeDatedName(now, kLastIndex).size() > kMaxNameLength) {
    file_.Close();
    return LogResult::NoFile;
  }
  for (uint32_t index = FindLastIndex(now); index <= kLastIndex; ++index) {
    if (OpenDatedFile(now, index) == LogResult::Ok && HasRoom(messageLength)) return LogResult::Ok;
    if (!file_.Close()) break;
  }
  return LogResult::NoFile;
}

bool CLogFile::MakeLogFolder() {
  const auto appData = platform::CommonAppDataFolder();
  if (!appData) return false;
  folder_ = *appData;
  for (const std::u16string_view below : kFoldersBelowAppData) {
    folder_.append(u"\\").append(below);
    if (folder_.size() > kMaxNameLength || !platform::CreateGuardedFolder(folder_) || !IsTrustedFolder(folder_)) {
      return false;
    }
  }
  return true;
}

std::u16string CLogFile::MakeDatedName(const Time& day, uint32_t index) const {
  return Format(u"%s\\%s_%04d-%02d-%02d_%02d%s", folder_, name_, day.year, day.month, day.day, index, kExtension);
}

// The rotation leaves gaps at the low end, so the search comes from above.
uint32_t CLogFile::FindLastIndex(const Time& day) const {
  uint32_t index = kLastIndex;
  while (index > 1 && !IsPlainFile(MakeDatedName(day, index))) --index;
  return index;
}

LogResult CLogFile::OpenDatedFile(const Time& day, uint32_t index) {
  const std::u16string path = MakeDatedName(day, index);
  if (!platform::PathExists(path)) {
    if (const LogResult result = Rotate(kLogFileNum - 1); result != LogResult::Ok) return result;
  }
  if (!file_.Close() || !file_.Open(path)) return LogResult::NoFile;
  fileTime_ = day;
  return ReadFileSize();
}

// Deletes the log's oldest files. Date and index sort as text, so the oldest come first by name. The listing holds
// only plain files, so that nothing else that bears such a name is counted or deleted.
LogResult CLogFile::Rotate(size_t filesToLeave) {
  if (!IsTrustedFolder(folder_)) return LogResult::BadArgument;
  auto files = platform::ListFolder(folder_, name_ + u"_");
  if (!files) return LogResult::SystemFailed;
  std::erase_if(*files, [this](const std::u16string& file) { return !IsFileOfLog(file, name_); });
  std::ranges::sort(*files);

  size_t remaining = files->size();
  for (size_t i = 0; i + filesToLeave < files->size(); ++i) {
    if (platform::RemoveFile(folder_ + u"\\" + (*files)[i])) --remaining;
  }
  return remaining < kTooManyFiles ? LogResult::Ok : LogResult::FileFailed;
}

}  // namespace ulvermon
