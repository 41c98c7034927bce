#include "ports/network_connection.h"

#include <atomic>
#include <cstdint>

#include "base/scope_exit.h"

namespace ulvermon {
namespace {

std::atomic<uint64_t> nextConnectionId = 0;

}  // namespace

std::unique_ptr<NetworkConnection> NetworkConnection::Open(netio::IPortEventSink& sink,
                                                           const netio::_PORT_OPEN_PARAM& param) {
  using netio::Result;
  std::unique_ptr<NetworkConnection> connection(new NetworkConnection);
  connection->initialized_ = netio::Initialize(&sink) == Result::Success;
  if (!connection->initialized_ || netio::CreateControl(&sink, &connection->port_) != Result::Success) return nullptr;
  connection->opened_ = connection->port_->Open(&param, nextConnectionId++) == Result::Success;
  if (!connection->opened_) return nullptr;
  return connection;
}

// Each step is taken, whatever becomes of the one before it.
NetworkConnection::~NetworkConnection() {
  ScopeExit terminate([this] {
    if (initialized_) netio::Terminate();
  });
  ScopeExit deleteControl([this] {
    if (port_) netio::DeleteControl(port_);
  });
  ScopeExit close([this] {
    if (opened_) port_->Close();
  });
}

}  // namespace ulvermon
