// A state that the port below answers is read only when the answer has the state's size.

#include <optional>

#include "monitor_fixture.h"

namespace ulvermon {
namespace {

using namespace platform::printer_status;

class AnswerSizes : public MonitorTest {
 protected:
  void SetUp() override { Open(); }
  ~AnswerSizes() override { below_.SetAnswer(PH_GET_PORT_POWER, std::nullopt); }
};

// Each would say in its first bytes that the power is off.
const Bytes kPowerOffButMalformed[] = {{3}, {3, 0}, {3, 0, 0}, {3, 0, 0, 0, 0}};

TEST_F(AnswerSizes, AJobWaitsOnlyForAPowerAnswerOfFourBytes) {
  uint32_t job = 0;
  for (const Bytes& answer : kPowerOffButMalformed) {
    SCOPED_TRACE(testing::PrintToString(answer));
    below_.SetAnswer(PH_GET_PORT_POWER, answer);
    Caller start([&, id = ++job] { return Start(id); });
    Pass(3000);
    const bool waited = start.Waiting();
    if (waited) Spooler().CancelJob(job);
    EXPECT_FALSE(waited);
    EXPECT_TRUE(start.Result() && End());
  }

  below_.SetAnswer(PH_GET_PORT_POWER, Bytes{3, 0, 0, 0});
  Caller waiting([&, id = ++job] { return Start(id); });
  Pass(3000);
  EXPECT_TRUE(waiting.Waiting());
  Spooler().CancelJob(job);
  EXPECT_EQ(waiting.Error(), 63U);
}

// A reconnection reads the device's states again, each of which would show the printer off line.
TEST_F(AnswerSizes, AReconnectionTakesOnlyAPowerOrStatusAnswerOfFourBytes) {
  const struct {
    uint32_t code;
    Bytes answer;
    uint32_t status;
  } cases[] = {
      {PH_GET_PORT_POWER, {3}, 0},       {PH_GET_PORT_POWER, {3, 0}, 0},
      {PH_GET_PORT_POWER, {3, 0, 0}, 0}, {PH_GET_PORT_POWER, {3, 0, 0, 0}, kOffline},
      {PH_GET_ASB, {0x08}, 0},           {PH_GET_ASB, {0x08, 0}, 0},
      {PH_GET_ASB, {0x08, 0, 0}, 0},     {PH_GET_ASB, {0x08, 0, 0, 0}, kOffline},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.answer));
    below_.SetAnswer(c.code, c.answer);
    below_.EmitWords(PHE_CONNECTION_STATE, {PHE_CONNECTION_STATE_CONNECTED});
    EXPECT_EQ(Status(), c.status) << std::hex << c.code;
    below_.SetAnswer(c.code, std::nullopt);
    below_.EmitWords(PHE_CONNECTION_STATE, {PHE_CONNECTION_STATE_CONNECTED});
    Pass(1000);
    ASSERT_EQ(Status(), 0u);
  }
}

}  // namespace
}  // namespace ulvermon
