#include "monitor/device_manager_table.h"

#include <map>
#include <new>
#include <utility>

#include "platform/lock.h"
#include "platform/once.h"

namespace ulvermon {
namespace {

struct Entry {
  std::shared_ptr<CDeviceManager> manager;
  bool closing = false;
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
    return found == entries.end() || found->second.closing ? nullptr : &found->second;
  }

  platform::Lock lock;
  std::map<uintptr_t, Entry> entries;
};

Table& TheTable() { return platform::BuiltOnce<Table>(); }

}  // namespace

void CDeviceManagerTable_Initialize() { TheTable(); }

Handle CDeviceManagerTable_Add(std::shared_ptr<CDeviceManager> manager) {
  Table& table = TheTable();
  const platform::Locked locked(table.lock);
  uintptr_t port = 1;
  while (table.entries.contains(port)) ++port;
  table.entries[port].manager = std::move(manager);
  return reinterpret_cast<Handle>(port);
}

std::shared_ptr<CDeviceManager> CDeviceManagerTable_Find(Handle port) {
  Table& table = TheTable();
  const platform::Locked locked(table.lock);
  const Entry* entry = table.FindOpen(port);
  return entry ? entry->manager : nullptr;
}

bool CDeviceManagerTable_Close(Handle port) {
  Table& table = TheTable();
  std::shared_ptr<CDeviceManager> manager;
  {
    const platform::Locked locked(table.lock);
    Entry* entry = table.FindOpen(port);
    if (entry == nullptr) return false;
    entry->closing = true;
    manager = entry->manager;
  }

  // Should this throw, the entry stays for good: the port below may still call the manager.
  manager->Close();

  const platform::Locked locked(table.lock);
  table.entries.erase(reinterpret_cast<uintptr_t>(port));
  return true;
}

}  // namespace ulvermon
