#include "prtmgr/handle_list.h"

#include <map>
#include <utility>

#include "platform/lock.h"
#include "platform/once.h"
#include "prtmgr/callback_registry.h"
#include "prtmgr/handle.h"

namespace ulvermon {
namespace {

struct HandleList {
  platform::Lock lock;  // guards everything below
  std::map<uint64_t, std::shared_ptr<CPrtMgrHandle>> handles;
  std::weak_ptr<CCallbackRegistry> registry;  // owned by the handles
  uint64_t nextNumber = 1;
};

// Never destroyed: a handle that is still open at unload would join its threads under the loader's lock.
HandleList& TheList() { return platform::BuiltOnce<HandleList, platform::AtExit::Abandon>(); }

}  // namespace

std::shared_ptr<CPrtMgrHandle> HandleList_Add(CPortMonitor& port) {
  HandleList& list = TheList();
  platform::Locked locked(list.lock);
  auto registry = list.registry.lock();
  if (!registry) list.registry = registry = std::make_shared<CCallbackRegistry>();
  auto handle = std::make_shared<CPrtMgrHandle>(list.nextNumber, std::move(registry), port);
  list.handles.emplace(list.nextNumber, handle);
  ++list.nextNumber;
  return handle;
}

void HandleList_Remove(uint64_t number) {
  const auto keptUntilUnlocked = HandleList_Find(number);
  HandleList& list = TheList();
  platform::Locked locked(list.lock);
  list.handles.erase(number);
}

std::shared_ptr<CPrtMgrHandle> HandleList_Find(uint64_t number) {
  HandleList& list = TheList();
  platform::Locked locked(list.lock);
  const auto found = list.handles.find(number);
  return found == list.handles.end() ? nullptr : found->second;
}

std::shared_ptr<CCallbackRegistry> HandleList_Registry() {
  HandleList& list = TheList();
  platform::Locked locked(list.lock);
  return list.registry.lock();
}

}  // namespace ulvermon
