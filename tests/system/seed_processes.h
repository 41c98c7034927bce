#pragma once

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Runs seeds of one test of this very program, each in a fresh process of its own, a few at a time. What one seed
// leaves in the library's process-wide objects (its counters, the state of its long-lived parts) then cannot shape
// another seed's run, so every seed replays alone.
//
// This runs in the test's own thread and waits for real, outside the simulation: the world of the calling test has
// no other thread while it does.
namespace ulvermon::system_test {

struct SeedOutcome {
  uint64_t seed;
  bool passed;
  std::string output;  // all that the seed's process printed, on both streams
};

inline std::string ThisProgram() { return std::filesystem::read_symlink("/proc/self/exe").string(); }

class SeedProcesses {
 public:
  // `filter` picks the one test that each process runs; ULVERMON_SEED names the seed and ULVERMON_SEEDS=1 tells the
  // test to run that seed itself.
  SeedProcesses(std::string filter, unsigned atOnce) : filter_(std::move(filter)), atOnce_(atOnce) {}

  // Runs seeds from `first` on, `count` of them, in order of seed. After a seed fails no other starts, but those
  // already running finish. Returns each outcome as it ended.
  std::vector<SeedOutcome> Run(uint64_t first, uint64_t count) {
    std::vector<SeedOutcome> outcomes;
    const auto anyFailed = [&] { return std::ranges::any_of(outcomes, [](const auto& one) { return !one.passed; }); };
    for (uint64_t next = first, end = first + count;;) {
      if (next < end && running_.size() < atOnce_ && !anyFailed()) {
        if (auto refused = Start(next++)) outcomes.push_back(std::move(*refused));
        continue;
      }
      if (running_.empty()) return outcomes;
      outcomes.push_back(AwaitOne());
    }
  }

 private:
  struct Child {
    uint64_t seed;
    int output;  // an unnamed file that both of its streams go to
  };

  static std::vector<std::string> EnvironmentFor(uint64_t seed) {
    std::vector<std::string> environment;
    for (char** entry = environ; *entry; ++entry) {
      const std::string_view text = *entry;
      if (!text.starts_with("ULVERMON_SEED=") && !text.starts_with("ULVERMON_SEEDS=")) environment.emplace_back(text);
    }
    environment.push_back("ULVERMON_SEED=" + std::to_string(seed));
    environment.emplace_back("ULVERMON_SEEDS=1");
    return environment;
  }

  static std::vector<char*> Pointers(std::vector<std::string>& texts) {
    std::vector<char*> pointers;
    for (std::string& text : texts) pointers.push_back(text.data());
    pointers.push_back(nullptr);
    return pointers;
  }

  static int UnnamedFile() {
    const std::filesystem::path folder = std::filesystem::temp_directory_path();
    std::string path = (folder / "ulvermon-seed-XXXXXX").string();
    const int file = mkstemp(path.data());
    if (file >= 0) unlink(path.c_str());
    return file;
  }

  static std::string ReadAll(int file) {
    std::string text;
    char buffer[4096];
    lseek(file, 0, SEEK_SET);
    for (ssize_t got; (got = read(file, buffer, sizeof buffer)) > 0;) text.append(buffer, static_cast<size_t>(got));
    return text;
  }

  std::optional<SeedOutcome> Start(uint64_t seed) {
    const int output = UnnamedFile();
    std::vector<std::string> arguments{ThisProgram(), "--gtest_filter=" + filter_};
    std::vector<std::string> environment = EnvironmentFor(seed);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (output >= 0) {
      posix_spawn_file_actions_adddup2(&actions, output, STDOUT_FILENO);
      posix_spawn_file_actions_adddup2(&actions, output, STDERR_FILENO);
    }
    pid_t pid = 0;
    const int error = posix_spawn(&pid, arguments[0].c_str(), &actions, nullptr, Pointers(arguments).data(),
                                  Pointers(environment).data());
    posix_spawn_file_actions_destroy(&actions);
    if (error != 0 || output < 0) {
      if (error == 0) waitpid(pid, nullptr, 0);
      if (output >= 0) close(output);
      return SeedOutcome{seed, false, "its process could not be started\n"};
    }
    running_.emplace(pid, Child{seed, output});
    return std::nullopt;
  }

  SeedOutcome AwaitOne() {
    int status = 0;
    auto found = running_.end();
    while (found == running_.end()) {
      const pid_t pid = waitpid(-1, &status, 0);
      if (pid < 0 && errno != EINTR) return LoseAll();
      found = running_.find(pid);  // another child of the program's is none of ours
    }
    const Child child = found->second;
    running_.erase(found);
    SeedOutcome outcome{child.seed, WIFEXITED(status) && WEXITSTATUS(status) == 0, ReadAll(child.output)};
    close(child.output);
    return outcome;
  }

  // Only when the system has no child of ours left to wait for, which should not happen.
  SeedOutcome LoseAll() {
    const uint64_t seed = running_.begin()->second.seed;
    for (const auto& [pid, child] : running_) close(child.output);
    running_.clear();
    return {seed, false, "the processes of the seeds were lost\n"};
  }

  const std::string filter_;
  const unsigned atOnce_;
  std::map<pid_t, Child> running_;
};

}  // namespace ulvermon::system_test
