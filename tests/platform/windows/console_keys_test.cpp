#include <gtest/gtest.h>

#include "platform/windows/console_keys.h"

namespace pesalibra {
namespace {

TEST(ConsoleKeys, Placeholder) {
  KEY_EVENT_RECORD up{};
  up.bKeyDown = TRUE;
  up.wVirtualScanCode = 0x48;
  up.dwControlKeyState = ENHANCED_KEY;
  EXPECT_EQ(pcKeyOf(up), (KeyEvent{224, 0x48}));
}

}  // namespace
}  // namespace pesalibra
