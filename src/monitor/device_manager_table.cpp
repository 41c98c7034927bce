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
    Opening,  // its handle is held while its manager is made and opened
    Open,
    Closing,
    Abandoned,  // its close failed: it stays, since the port below may still call the manager
  };

  std::u16string portName;
  std::shared_ptr<CDeviceManager> manager;
  State state = State::Open;
};

using Entries = std::map<uintptr_t, Entry>;

// What the table still holds at unload: kept here, never destroyed, and still reachable, so that a leak check does not
// take it for lost.
alignas(Entries) constinit std::byte leftAtUnload[sizeof(Entries)]{};

struct Table {
  // Runs at unload, under the loader's lock, where a manager's threads cannot be joined. A port that the spooler left
  // open, and one whose close failed, are therefore abandoned: their entries move, without allocating, to storage
  // that is never destroyed.
  ~Table() { new (leftAtUnload) Entries(std::move(entries)); }

  Entry* FindOpen(Handle port) {
    const auto found = entries.find(reinterpret_cast<uintptr_t>(port));
    return found == entries.end() || found->second.state != Entry::State::Open ? nullptr : &found->second;
  }

  bool Has(Entry::State state, std::u16string_view portName) const {
    return std::ranges::any_of(
        entries, [&](const auto& item) { return item.second.state == state && item.second.portName == portName; });
  }

  // Under the lock. Ends an opening with its manager, or without one, or a closing.
  void Conclude(uintptr_t port, std::shared_ptr<CDeviceManager> manager) {
    if (manager) {
      Entry& entry = entries.at(port);
      entry.manager = std::move(manager);
      entry.state = Entry::State::Open;
    } else {
      entries.erase(port);
    }
    stateChanged.NotifyAll();
  }

  platform::Lock lock;
  platform::Condition stateChanged;  // an opening or a closing has ended
  Entries entries;
};

Table& TheTable() { return platform::BuiltOnce<Table>(); }

}  // namespace

void CDeviceManagerTable_Initialize() { TheTable(); }

Handle CDeviceManagerTable_Reserve(std::u16string_view portName) {
  Table& table = TheTable();
  const platform::Locked locked(table.lock);
  table.stateChanged.WaitFor(table.lock, kInfinite, [&] { return !table.Has(Entry::State::Closing, portName); });
  uintptr_t port = 1;
  while (table.entries.contains(port)) ++port;
  table.entries[port] = {.portName = std::u16string(portName), .state = Entry::State::Opening};
  return reinterpret_cast<Handle>(port);
}

void CDeviceManagerTable_Add(Handle port, std::shared_ptr<CDeviceManager> manager) {
  Table& table = TheTable();
  const platform::Locked locked(table.lock);
  table.Conclude(reinterpret_cast<uintptr_t>(port), std::move(manager));
}

void CDeviceManagerTable_Withdraw(Handle port) {
  Table& table = TheTable();
  const platform::Locked locked(table.lock);
  table.Conclude(reinterpret_cast<uintptr_t>(port), nullptr);
}

std::shared_ptr<CDeviceManager> CDeviceManagerTable_Find(Handle port) {
  Table& table = TheTable();
  const platform::Locked locked(table.lock);
  const Entry* entry = table.FindOpen(port);
  return entry ? entry->manager : nullptr;
}

bool CDeviceManagerTable_Close(Handle port) {
  Table& table = TheTable();
  const auto key = reinterpret_cast<uintptr_t>(port);
  std::shared_ptr<CDeviceManager> manager;
  {
    const platform::Locked locked(table.lock);
    Entry* entry = table.FindOpen(port);
    if (entry == nullptr) return false;
    entry->state = Entry::State::Closing;  // first, so that no other close of it begins, and no open of its name
    manager = entry->manager;
    const std::u16string portName = entry->portName;
    table.stateChanged.WaitFor(table.lock, kInfinite, [&] { return !table.Has(Entry::State::Opening, portName); });
  }
  const auto conclude = [&](bool closed) {
    const platform::Locked locked(table.lock);
    if (closed) {
      table.Conclude(key, nullptr);
    } else {
      table.entries.at(key).state = Entry::State::Abandoned;
      table.stateChanged.NotifyAll();
    }
  };

  ScopeExit abandon([&] { conclude(false); });
  manager->Close();
  abandon.Dismiss();
  conclude(true);
  return true;
}

}  // namespace ulvermon
