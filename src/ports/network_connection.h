#pragma once

#include <memory>

#include "netio/network_io.h"

namespace ulvermon {

// An open port of the network library, with the use of the library that it needs. Destroying it undoes both.
class NetworkConnection {
 public:
  // Null, with nothing left behind, when the library refuses. `sink` must outlive the connection.
  static std::unique_ptr<NetworkConnection> Open(netio::IPortEventSink& sink, const netio::_PORT_OPEN_PARAM& param);
  ~NetworkConnection();

  NetworkConnection(const NetworkConnection&) = delete;
  NetworkConnection& operator=(const NetworkConnection&) = delete;

  netio::CEthernetPort& port() const { return *port_; }

 private:
  NetworkConnection() = default;

  bool usesLibrary_ = false;
  netio::CEthernetPort* port_ = nullptr;  // the library's
  bool opened_ = false;
};

}  // namespace ulvermon
