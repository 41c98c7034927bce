#pragma once

#include <cstdint>
#include <memory>

// The process's open handles, and the one callback registry that they share. Its lock is a leaf.
namespace ulvermon {

class CCallbackRegistry;
class CPortMonitor;
class CPrtMgrHandle;

// Makes a handle under the next number. Numbers start at 1 and are never used again.
std::shared_ptr<CPrtMgrHandle> HandleList_Add(CPortMonitor& port);
void HandleList_Remove(uint64_t number);
std::shared_ptr<CPrtMgrHandle> HandleList_Find(uint64_t number);

// Lives from the first handle to the last; null while there is none.
std::shared_ptr<CCallbackRegistry> HandleList_Registry();

}  // namespace ulvermon
