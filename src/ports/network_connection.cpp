#include "ports/network_connection.h"

#include <atomic>
#include <cstdint>

#include "base/scope_exit.h"
#include "platform/lock.h"

namespace ulvermon {
namespace {

using netio::Result;

std::atomic<uint64_t> nextConnectionId = 0;

// The library refuses a Terminate while any port exists, and does not count it. With an Initialize for each
// connection, two printers would keep it and its thread alive for good; so all connections share one.
platform::Lock libraryLock;  // comes before the library's own locks
uint32_t libraryUsers = 0;

bool AcquireLibrary(const void* context) {
  platform::Locked locked(libraryLock);
  if (libraryUsers == 0 && netio::Initialize(context) != Result::Success) return false;
  ++libraryUsers;
  return true;
}

void ReleaseLibrary() {
  platform::Locked locked(libraryLock);
  if (--libraryUsers == 0) netio::Terminate();
}

}  // namespace

std::unique_ptr<NetworkConnection> NetworkConnection::Open(netio::IPortEventSink& sink,
                                                           const netio::_PORT_OPEN_PARAM& param) {
  std::unique_ptr<NetworkConnection> connection(new NetworkConnection);
  connection->usesLibrary_ = AcquireLibrary(&sink);
  if (!connection->usesLibrary_ || netio::CreateControl(&sink, &connection->port_) != Result::Success) return nullptr;
  connection->opened_ = connection->port_->Open(&param, nextConnectionId++) == Result::Success;
  if (!connection->opened_) return nullptr;
  return connection;
}

// From the last to the first; each step is taken, whatever becomes of the one before it.
NetworkConnection::~NetworkConnection() {
  ScopeExit releaseLibrary([this] {
    if (usesLibrary_) ReleaseLibrary();
  });
  ScopeExit deleteControl([this] {
    if (port_) netio::DeleteControl(port_);
  });
  ScopeExit close([this] {
    if (opened_) port_->Close();
  });
}

}  // namespace ulvermon
