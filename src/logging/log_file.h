#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/bytes.h"
#include "base/deadline.h"
#include "logging/global_mutex_lock.h"
#include "logging/log_output.h"
#include "platform/clock.h"
#include "platform/files.h"

namespace ulvermon {

// Appends lines in UTF-8 to <common application data>\VORAN\quennet\<log name>_YYYY-MM-DD_NN.log. A new day or a full
// file starts the next one, and only the newest few are kept. A failed append loses one line. In a file that the log
// made itself, which nobody else may read and so lock, the next line tries it again; a file that it found there is let
// go, and the next choice steps past it to a new file of its own. A failed choice of file drops the lines whole until
// it is tried again, kRetryAfterMs later.
//
// Other accounts may write the folder, so a name in it is only a claim: the log appends to, counts and deletes only
// files that the folder's handle finds to be its own, and steps past every other entry, whoever holds it and however,
// without waiting for it. One choice of file does a bounded amount of work (see ChooseFile), and a line in the current
// file looks nothing up.
//
// mutex_ keeps other processes out of the folder and is taken for each public operation. It may not be had, so it does
// not guard the members: the caller lets in one thread at a time.
class CLogFile final : public ILogOutput {
 public:
  static constexpr uint64_t kMaxFileSize = 0x500000;
  static constexpr size_t kLogFileNum = 5;  // files of one log that are kept
  static constexpr uint32_t kLastIndex = 99;
  // Long enough that lines which find no file cost nothing, short enough that few are lost once one can be had.
  static constexpr uint32_t kRetryAfterMs = 5000;

  CLogFile();

  // Succeeds for every name of 1 to 259 characters, even when no file can be made just now.
  bool Open(std::u16string_view logName) override;
  bool Close() override;
  LogResult Write(MaskedTexts masked, const char16_t* format, FormatArgs args) override;

  // Writes each line as Write would, with nothing masked, but under one hold of the mutex, so that other processes see
  // the group as one operation. Each line is stamped with the thread that it names and the time that it is written.
  void WriteLines(const LogLine& first);

  // Deletes this log's files, and the folder if that leaves it empty.
  LogResult DeleteAllLogs();

 private:
  using Time = platform::LocalTime;
  using IndexedFile = std::pair<uint32_t, std::u16string>;  // a file of today by its index
  // Made: by this log, with rights of its own. Found: in the folder, with whatever rights it was given.
  enum class Origin { Found, Made };

  bool IsOpened() const { return !name_.empty(); }
  void Reset();

  LogResult FormatEntry(MaskedTexts masked, const char16_t* format, FormatArgs args, uint32_t threadId);
  LogResult WriteEntry(MaskedTexts masked, std::span<char16_t> message, uint32_t threadId);
  bool WriteLine(const Time& time, std::u16string_view message, uint32_t threadId);
  bool AppendUtf8(std::u16string_view line);
  void AfterFailedAppend();
  LogResult ReadFileSize();

  LogResult SelectFile(const Time& now, size_t messageLength);
  LogResult ChooseFile(const Time& now, size_t messageLength);
  size_t LineLength(size_t messageLength) const;
  bool HasRoom(size_t messageLength) const;
  std::optional<platform::Folder> OpenLogFolder() const;
  std::optional<std::vector<std::u16string>> ListKeptFolder();
  std::optional<std::vector<std::u16string>> ListFilesOfLog(const platform::Folder& folder) const;
  std::u16string MakeDatedName(const Time& day, uint32_t index) const;
  bool KeepFirstWithRoom(const platform::Folder& folder, const Time& now, std::span<const IndexedFile> newestFirst,
                         size_t messageLength, uint32_t& nextIndex);
  bool CreateNext(const platform::Folder& folder, const Time& now, uint32_t firstIndex);
  void TakeFile(std::unique_ptr<platform::AppendFile> file, const Time& day, std::u16string name, uint64_t size,
                Origin origin);
  static LogResult Rotate(const platform::Folder& folder, std::vector<std::u16string> files, size_t filesToLeave);

  CGlobalMutexLock mutex_;
  std::u16string name_;  // empty while not opened

  // Kept from one choice of file to the next, and opened again only when its listing fails: another account may open
  // the folder and share it with nobody, which keeps out every open after its own, but not one that is open already.
  // Nothing helps while the log holds none: a hold taken before its first choice, or after the folder was deleted,
  // leaves it nothing to open until the hold is let go, and its lines are dropped meanwhile.
  std::optional<platform::Folder> folder_;
  std::unique_ptr<platform::AppendFile> file_;  // null while there is none
  Time fileTime_{};
  std::u16string fileName_;
  Origin fileOrigin_ = Origin::Found;
  uint64_t fileSize_ = 0;                // as last read; other processes may have added to it
  std::optional<Deadline> retryChoice_;  // after a failed choice: when the next may be made
  // The last file found in the folder whose append failed. Its name holds its day, so it matters only on that day.
  std::u16string failedFile_;

  // Kept from line to line, so that a line allocates only when it is the longest so far.
  std::vector<char16_t> message_;
  std::vector<char16_t> line_;
  Bytes utf8_;
};

}  // namespace ulvermon
