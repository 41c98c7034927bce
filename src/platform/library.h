#pragma once

#include <memory>
#include <optional>
#include <string>

namespace ulvermon::platform {

// A library loaded at run time, freed with its owner.
class Library {
 public:
  // By full path only. The libraries that it needs in turn come from its own folder and the system folder alone.
  static std::optional<Library> Load(const std::u16string& path);

  // The export of that name, or null. Valid while the library is held.
  template <class Function>
  Function* Find(const char* name) const {
    return reinterpret_cast<Function*>(FindAddress(name));
  }

 private:
  struct Free {
    void operator()(void* module) const;
  };

  explicit Library(void* module) : module_(module) {}
  void* FindAddress(const char* name) const;

  std::unique_ptr<void, Free> module_;
};

}  // namespace ulvermon::platform
