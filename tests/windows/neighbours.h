#pragma once

#include <windows.h>

#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "base/format.h"
#include "platform/clock.h"
#include "platform/files.h"
#include "platform/known_folders.h"
#include "platform/named_mutex.h"
#include "platform/thread.h"
#include "platform/win32/win32.h"

// What another account of the till can do to the log's folder and mutex, each undone when its object ends. Wine runs
// every program as one account, so "another account" here means another handle or thread of this process doing
// what that account's process would.
namespace ulvermon::host {

constexpr char16_t kLogMutexName[] = u"Global\\{3C9E5A21-7B04-4D6F-9A18-E2F05B7C4D93}";

inline std::u16string LogFolder() { return platform::CommonAppDataFolder().value() + u"\\VORAN\\quennet"; }

// The folder as any account could have made it, when it is not there yet.
inline void MakeLogFolder() {
  CreateDirectoryW(platform::Wide(platform::CommonAppDataFolder().value() + u"\\VORAN"), nullptr);
  CreateDirectoryW(platform::Wide(LogFolder()), nullptr);
}

// Deletes every file in the log's folder that nobody holds.
inline void ClearLogFolder() {
  for (const auto& name : platform::ListFolder(LogFolder(), u"").value_or(std::vector<std::u16string>{})) {
    const std::u16string path = LogFolder() + u"\\" + name;
    SetFileAttributesW(platform::Wide(path), FILE_ATTRIBUTE_NORMAL);
    DeleteFileW(platform::Wide(path));
  }
}

// The name of the log's file of today with that index.
inline std::u16string TodaysLog(int index) {
  const platform::LocalTime today = platform::LocalTimeNow().value();
  return Format(u"KRX5_%04d-%02d-%02d_%02d.log", today.year, today.month, today.day, index);
}

class Neighbour {
 public:
  virtual ~Neighbour() = default;
};

// Files in the log's folder, made by the neighbour and held open by it with the sharing given (no deleting).
class HeldFiles : public Neighbour {
 public:
  HeldFiles(const std::vector<std::u16string>& names, DWORD sharing) {
    MakeLogFolder();
    for (const auto& name : names) {
      handles_.push_back(
          platform::OwnFileHandle(CreateFileW(platform::Wide(LogFolder() + u"\\" + name), GENERIC_READ | GENERIC_WRITE,
                                              sharing, nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr)));
    }
  }

  bool Holds() const {
    for (const auto& handle : handles_) {
      if (!handle) return false;
    }
    return !handles_.empty();
  }

 private:
  std::vector<platform::UniqueHandle> handles_;
};

// Files of the given names, closed and left there; read-only when asked.
class PlantedFiles : public Neighbour {
 public:
  PlantedFiles(const std::vector<std::u16string>& names, bool readOnly = false) {
    MakeLogFolder();
    for (const auto& name : names) {
      const std::u16string path = LogFolder() + u"\\" + name;
      const auto file = platform::OwnFileHandle(
          CreateFileW(platform::Wide(path), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
      DWORD written = 0;
      made_ = made_ && file && WriteFile(file.get(), "planted\r\n", 9, &written, nullptr);
      if (readOnly) made_ = made_ && SetFileAttributesW(platform::Wide(path), FILE_ATTRIBUTE_READONLY);
    }
  }

  bool Made() const { return made_; }

 private:
  bool made_ = true;
};

// 99 files named as the log's files of a day long gone, which the neighbour keeps open so that none can be deleted.
inline std::unique_ptr<HeldFiles> HoldOldFiles() {
  std::vector<std::u16string> names;
  for (int index = 1; index <= 99; ++index) names.push_back(Format(u"KRX5_1990-01-01_%02d.log", index));
  return std::make_unique<HeldFiles>(names, FILE_SHARE_READ | FILE_SHARE_WRITE);
}

// Today's last index, held with no sharing at all.
inline std::unique_ptr<HeldFiles> HoldTodaysLastIndex() {
  return std::make_unique<HeldFiles>(std::vector{TodaysLog(99)}, 0);
}

// Names of the log's shape whose date no calendar has, so that they sort after every real one.
inline std::unique_ptr<PlantedFiles> PlantNamesThatSortLast() {
  std::vector<std::u16string> names;
  for (int index = 1; index <= 4; ++index) names.push_back(Format(u"KRX5_zzzz-zz-zz_%02d.log", index));
  return std::make_unique<PlantedFiles>(names);
}

// Takes the log's mutex, keeps it `holdMs`, lets go and at once waits for it again, until it ends.
class MutexHolder : public Neighbour {
 public:
  explicit MutexHolder(uint32_t holdMs) {
    started_ = thread_.Start("holds the log's mutex", [this, holdMs] {
      platform::NamedMutex mutex(kLogMutexName);
      constexpr uint32_t kLongWait = 10'000;
      while (!thread_.StopSignal().IsSet()) {
        if (mutex.Acquire(kLongWait) != platform::NamedMutex::Wait::Acquired) continue;
        ++holds_;
        platform::Delay(holdMs);
        mutex.Release();
      }
    });
  }
  ~MutexHolder() override {
    thread_.RequestStop();
    thread_.Join();
  }

  // Once it holds the mutex for the first time.
  bool Holding() const {
    for (const Deadline deadline = platform::DeadlineIn(5'000); holds_ == 0; platform::Delay(1)) {
      if (deadline.Remaining(platform::Ticks()) == 0) return false;
    }
    return started_;
  }

 private:
  std::atomic<uint32_t> holds_ = 0;
  bool started_ = false;
  platform::Thread thread_;
};

}  // namespace ulvermon::host
