// Any datagram, read as a TAWL packet: one that is accepted builds back to the bytes that it began with.

#include <algorithm>
#include <cstdlib>

#include "netio/channels/ethernet_tawl.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace ulvermon;
  using namespace ulvermon::netio;

  const ByteView datagram(data, size);
  const auto packet = CEthernetTawl(nullptr).TawlExtract(0, datagram);
  if (!packet) return 0;
  const CSharedBuffer rebuilt = CEthernetTawl::BuildPacket(*packet);
  if (size > 512 || !std::ranges::equal(rebuilt, Slice(datagram, 0, rebuilt.size()))) std::abort();
  return 0;
}
