#include "platform/power_window.h"

#include <gmock/gmock.h>

#include <stdexcept>
#include <vector>

#include "platform/last_error.h"

namespace ulvermon::platform {
namespace {

constexpr char16_t kClass[] = u"Power window under test";
constexpr uint32_t kClassExists = 1410;

TEST(PowerWindowTest, AClosedWindowEndsItsLoopWhateverTheHandlerDoes) {
  for (int round = 0; round < 2; ++round) {
    std::vector<WindowMessage> heard;
    PowerWindow window([&](WindowMessage message, uint64_t) {
      heard.push_back(message);
      throw std::runtime_error("from the handler");
    });
    EXPECT_FALSE(window.PostClose());
    ASSERT_TRUE(window.RegisterWindowClass(kClass) && window.Create());
    ASSERT_TRUE(window.PostClose());
    window.RunMessageLoop();
    EXPECT_THAT(heard, testing::ElementsAre(WindowMessage::Close, WindowMessage::Destroy));
    EXPECT_FALSE(window.PostClose());
  }
}

TEST(PowerWindowTest, AClassNameIsTakenUntilItsOwnerGoes) {
  {
    PowerWindow owner(nullptr), rival(nullptr);
    ASSERT_TRUE(owner.RegisterWindowClass(kClass) && owner.Create());
    EXPECT_FALSE(rival.RegisterWindowClass(kClass));
    EXPECT_EQ(LastError(), kClassExists);
  }
  EXPECT_TRUE(PowerWindow(nullptr).RegisterWindowClass(kClass));
}

}  // namespace
}  // namespace ulvermon::platform
