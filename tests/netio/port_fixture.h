#pragma once

#include <gmock/gmock.h>

#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "base/text.h"
#include "fakes/network_printer.h"
#include "netio/log_wrapper.h"
#include "netio/network_io.h"
#include "platform/clock.h"
#include "platform/thread.h"
#include "sim/sim.h"
#include "sim/socket.h"

// What the tests of ports and devices share.
namespace ulvermon::netio::port_test {

using PrinterSettings = fakes::NetworkPrinter::Settings;
using Values = std::vector<uint32_t>;

inline constexpr uint64_t kPortId = 0x2A;
inline constexpr uint32_t kPoll = 3100;  // the status period that the default settings come to

// The outside log library, beside our module. Reach it through sim::State<OutsideLog>().
struct OutsideLog {
  static constexpr char16_t kPath[] = u"C:\\Windows\\System32\\Quennet.dll";

  static OutsideLog& Install() {
    sim::State<sim::Machine>().libraries[kPath] = {
        {"QuenLog_Initialize", reinterpret_cast<void*>(&Start)},
        {"QuenLog_Terminate", reinterpret_cast<void*>(&End)},
        {"QuenLog_Log", reinterpret_cast<void*>(&Log)},
        {"QuenLog_LogData", reinterpret_cast<void*>(&LogData)},
    };
    return sim::State<OutsideLog>();
  }

  static int Loads() {
    sim::Unwatched unwatched;
    return sim::State<sim::Machine>().libraryLoads[kPath];
  }

  static std::vector<std::string> Lines() {
    sim::Unwatched unwatched;
    return sim::State<OutsideLog>().lines;
  }

  static uint32_t Start() {
    sim::Call call;
    ++sim::State<OutsideLog>().starts;
    return sim::State<OutsideLog>().startResult;
  }

  static uint32_t End() {
    sim::Call call;
    ++sim::State<OutsideLog>().ends;
    return 0;
  }

  static void Log(const char16_t* component, const char16_t* line) { LogData(component, 0, nullptr, line); }

  static void LogData(const char16_t* component, uint32_t count, const uint8_t* bytes, const char16_t* line) {
    if (const uint32_t time = sim::State<OutsideLog>().timeForEachLine) platform::Delay(time);
    sim::Call call;
    EXPECT_GT(Loads(), 0) << "unloaded under " << ToUtf8(line);
    EXPECT_EQ(ToUtf8(component), "PORT");
    sim::State<OutsideLog>().lines.push_back(ToUtf8(line));
    if (bytes) sim::State<OutsideLog>().lastData.assign(bytes, bytes + count);
  }

  uint32_t startResult = 0;
  uint32_t timeForEachLine = 0;
  int starts = 0;
  int ends = 0;
  std::vector<std::string> lines;
  Bytes lastData;
};

class RecordingSink final : public IPortEventSink {
 public:
  uint32_t OnEvent(uint32_t code, uint32_t flag, const uint32_t* value, ByteView data) override {
    sim::Call call;
    if (flag > 0) values_[code].push_back(value[flag - 1]);
    Append(data_, data);
    return 0;
  }

  // Each answers what has come since it was last asked.
  Values Take(uint32_t code) {
    sim::Unwatched unwatched;
    return std::exchange(values_[code], {});
  }
  Bytes TakeData() {
    sim::Unwatched unwatched;
    return std::exchange(data_, {});
  }

 private:
  std::map<uint32_t, Values> values_;
  Bytes data_;
};

// A call made on another thread.
class Meanwhile {
 public:
  explicit Meanwhile(std::function<Result()> call) {
    EXPECT_TRUE(thread_.Start("client", [this, call] { result_ = call(); }));
  }
  bool Running() const { return thread_.Running(); }
  Result Get() {
    thread_.Join();
    return result_;
  }

 private:
  Result result_ = Result::NotHandled;
  platform::Thread thread_;
};

inline uint64_t TimeOf(const std::function<void()>& work) {
  const uint64_t start = sim::Now();
  work();
  return sim::Now() - start;
}

inline auto Between(uint64_t low, uint64_t high) { return testing::AllOf(testing::Ge(low), testing::Le(high)); }

// No block of it equals another, so a lost, doubled or swapped one shows.
inline Bytes Job(size_t size) {
  Bytes job(size);
  for (size_t i = 0; i < size; ++i) job[i] = static_cast<uint8_t>(i * 7 + i / 251);
  return job;
}

// An initialised library with a log, one printer, and one closed port.
struct Shop {
  Shop() {
    OutsideLog::Install();
    param.addressInfo.emplace().address = fakes::kPrinterAddressText;
    EXPECT_EQ(Initialize(nullptr), Result::Success);
    EXPECT_EQ(CreateControl(&sink, &port), Result::Success);
  }

  ~Shop() {
    if (port) DeleteControl(port);
    EXPECT_EQ(Terminate(), Result::Success);
  }

  _PORT_ADDRESS_INFO& Settings() { return *param.addressInfo; }

  // Leaves the port between two polls, with the events of its opening taken.
  void Open() {
    ASSERT_EQ(port->Open(&param, kPortId), Result::Success);
    platform::Delay(20);
    firstStatus = sink.Take(PORT_EVENT_STATUS);
    firstData = sink.TakeData();
  }

  void OpenAndLock() {
    Open();
    ASSERT_EQ(port->Lock(), Result::Success);
  }

  Result Send(ByteView data, uint32_t timeout = kDefaultTimeout) {
    return port->Send(kKindClient, timeout, data, &written);
  }

  uint64_t Property(uint32_t key) {
    uint64_t value = 99;
    EXPECT_EQ(port->GetProperty(kKindClient, key, &value), Result::Success);
    return value;
  }

  fakes::NetworkPrinter printer;
  RecordingSink sink;
  _PORT_OPEN_PARAM param;
  CEthernetPort* port = nullptr;
  Values firstStatus;
  Bytes firstData;
  uint32_t written = 0;
};

struct ShopTest : testing::Test, Shop {};

}  // namespace ulvermon::netio::port_test
