#include "monitor/device_manager_table.h"

#include <algorithm>
#include <map>
#include <new>
#include <string>
#include <utility>

#include "base/scope_exit.h"
#include "platform/condition.h"
#include "platform/lock.h"
#include "platform/once.h"

namespace ulvermon {
namespace {

struct Entry {
  enum class State {
    Open,
    Closing,
    Abandoned,  // its close failed: it stays, since the port below may still call the manager
  };

  std::u16string portName;
  std::shared_ptr<CDeviceManager> manager;
  State state = State::Open;
};

struct Table {
  // Runs at unload, under the loader's lock, where a manager's threads cannot be joined. A port that the spooler left
  // open is therefore abandoned: its manager moves to storage that is never destroyed.
  ~Table() {
    for (auto& [port, entry] : entries) {
      alignas(Entry) std::byte abandoned[sizeof(Entry)];
      new (abandoned) Entry(std::move(entry));
    }
  }

  Entry* FindOpen(Handle port) {
    const auto found = entries.find(reinterpret_cast<uintptr_t>(port));
    return found == entries.end() || found->second.state != Entry::State::Open ? nullptr : &found->second;
  }

  bool IsClosing(std::u16string_view portName) const {
    return std::ranges::any_of(entries, [&](const auto& item) {
      return item.second.state == Entry::State::Closing && item.second.portName == portName;
    });
  }

  platform::Lock lock;
  platform::Condition closeEnded;
  std::map<uintptr_t, Entry> entries;
};

Table& TheTable() { return platform::BuiltOnce<Table>(); }

}  // namespace

void CDeviceManagerTable_Initialize() { TheTable(); }

Handle CDeviceManagerTable_Add(std::u16string_view portName, std::shared_ptr<CDeviceManager> manager) {
  Table& table = TheTable();
  const platform::Locked locked(table.lock);
  uintptr_t port = 1;
  while (table.entries.contains(port)) ++port;
  table.entries[port] = {.portName = std::u16string(portName), .manager = std::move(manager)};
  return reinterpret_cast<Handle>(port);
}

std::shared_ptr<CDeviceManager> CDeviceManagerTable_Find(Handle port) {
  Table& table = TheTable();
  const platform::Locked locked(table.lock);
  const Entry* entry = table.FindOpen(port);
  return entry ? entry->manager : nullptr;
}

void CDeviceManagerTable_AwaitClose(std::u16string_view portName) {
  Table& table = TheTable();
  const platform::Locked locked(table.lock);
  table.closeEnded.WaitFor(table.lock, kInfinite, [&] { return !table.IsClosing(portName); });
}

bool CDeviceManagerTable_Close(Handle port) {
  Table& table = TheTable();
  const auto key = reinterpret_cast<uintptr_t>(port);
  std::shared_ptr<CDeviceManager> manager;
  {
    const platform::Locked locked(table.lock);
    Entry* entry = table.FindOpen(port);
    if (entry == nullptr) return false;
    entry->state = Entry::State::Closing;
    manager = entry->manager;
  }
  const auto conclude = [&](bool closed) {
    const platform::Locked locked(table.lock);
    if (closed) {
      table.entries.erase(key);
    } else {
      table.entries.at(key).state = Entry::State::Abandoned;
    }
    table.closeEnded.NotifyAll();
  };

  ScopeExit abandon([&] { conclude(false); });
  manager->Close();
  abandon.Dismiss();
  conclude(true);
  return true;
}

}  // namespace ulvermon
