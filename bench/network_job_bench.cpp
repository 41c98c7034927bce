// A 16 MiB job through a QX port, beside a bare Winsock loop that asks for the buffer state and sends 4096 bytes just
// as often. Run it through scripts/in-test-network.

#include <winsock2.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <limits>

#include "fakes/network_printer.h"
#include "netio/network_io.h"
#include "platform/clock.h"
#include "report.h"

namespace ulvermon::bench {
namespace {

using netio::Result;

// Exactly 4096 blocks of 4096 bytes. SendBare sends whole blocks only, so the size has to stay a
// multiple of kBlockSize or its last send would read past the job.
constexpr size_t kJobSize = 16 << 20;
constexpr int kBlockSize = 4096;
constexpr int kRounds = 5;
constexpr uint32_t kPatience = 20'000;
constexpr uint16_t kTawlPort = 3289, kDataPort = 9100;
constexpr double kReceiveSlice = 1000;

// Leaves the process at once without unwinding, so no destructor runs and no later row is
// reported.
void Require(bool holds, const char* what) {
  if (holds) return;
  std::fprintf(stderr, "network job: %s failed\n", what);
  std::_Exit(1);
}

// Serves both socket types: on a datagram socket, connect only fixes the peer, which lets send and
// recv be used without an address.
SOCKET ConnectToPrinter(int type, uint16_t port) {
  const SOCKET connection = socket(AF_INET, type, 0);
  sockaddr_in address{.sin_family = AF_INET, .sin_port = htons(port)};
  CopyBytes(MutableImageOf(address.sin_addr), fakes::kPrinterAddress);
  Require(connect(connection, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0, "connect");
  return connection;
}

void SetOption(SOCKET connection, int level, int name, int value) {
  Require(setsockopt(connection, level, name, reinterpret_cast<char*>(&value), sizeof value) == 0, "setsockopt");
}

// Times the floor. Connecting, setting options and closing stay outside the stopwatch, as Open,
// Lock and Close do for the measured port.
double SendBare(const Bytes& job) {
  constexpr char kAskBufferState[] = {'V', 'O', 'R', 'A', 'N', 'Q', 3, 0, 0, 0x14, 0, 0, 0, 0};
  const SOCKET control = ConnectToPrinter(SOCK_DGRAM, kTawlPort);
  const SOCKET stream = ConnectToPrinter(SOCK_STREAM, kDataPort);
  SetOption(stream, SOL_SOCKET, SO_SNDBUF, kBlockSize);
  // Without this, the stack could hold a block back until earlier data is acknowledged, and the
  // floor would include that wait.
  SetOption(stream, IPPROTO_TCP, TCP_NODELAY, 1);

  const double ms = Milliseconds([&] {
    char reply[512];
    for (size_t at = 0; at < job.size(); at += kBlockSize) {
      // Strictly in step: each block waits for the reply to its own request, which makes 4096
      // round trips for the job.
      Require(send(control, kAskBufferState, sizeof kAskBufferState, 0) > 0, "the request");
      Require(recv(control, reply, sizeof reply, 0) > 0, "the reply");
      Require(send(stream, AsChars(job).data() + at, kBlockSize, 0) == kBlockSize, "send");
    }
  });
  closesocket(stream);
  closesocket(control);
  return ms;
}

// Takes the received bytes out of the printer, so the next job is compared from an empty start,
// then waits until nobody holds the printer before another connection tries it.
void CollectJob(fakes::NetworkPrinter& printer, const Bytes& job) {
  Require(printer.AwaitReceived(job.size(), kPatience) && printer.TakeReceived() == job, "the job's arrival");
  while (printer.Holder()) platform::Delay(1);
}

void Run() {
  fakes::NetworkPrinter printer;
  const netio::_PORT_OPEN_PARAM param{.addressInfo = {{.address = fakes::kPrinterAddressText}}};
  netio::CEthernetPort* port = nullptr;
  Require(netio::Initialize(nullptr) == Result::Success && netio::CreateControl(nullptr, &port) == Result::Success,
          "the start");
  Bytes job(kJobSize);
  // Since 4096 is no multiple of 251, neighbouring blocks differ: the first starts with 0, the
  // second with 80. A lost or swapped block therefore shows in the comparison.
  for (size_t i = 0; i < job.size(); ++i) job[i] = static_cast<uint8_t>(i % 251);

  // The two best times start at the maximum so that the first round replaces them; the slowest
  // unlock starts at 0 for the same reason.
  double best = std::numeric_limits<double>::max(), bestBare = best, slowestUnlock = 0;
  for (int round = 0; round < kRounds; ++round) {
    Require(port->Open(&param, 1) == Result::Success && port->Lock() == Result::Success, "taking the printer");
    uint32_t written = 0;
    const auto send = [&] { Require(port->Send(0, kPatience, job, &written) == Result::Success, "Send"); };
    best = std::min(best, Milliseconds(send));
    // Keeps the worst round rather than the best, because a single slow Unlock is what this row is
    // about.
    slowestUnlock = std::max(slowestUnlock, Milliseconds([&] { port->Unlock(); }));
    port->Close();  // so that its polls do not weigh on the floor
    CollectJob(printer, job);

    bestBare = std::min(bestBare, SendBare(job));
    CollectJob(printer, job);
  }
  Report("16 MiB job to a network printer", best, bestBare, 1.25);
  // With a floor of 1000 ms and a target of 0.05, the slowest Unlock may take 50 ms.
  Report("slowest Unlock, beside a receive slice", slowestUnlock, kReceiveSlice, 0.05);
  netio::DeleteControl(port);
  netio::Terminate();
}

}  // namespace
}  // namespace ulvermon::bench

int main() { ulvermon::bench::Run(); }
