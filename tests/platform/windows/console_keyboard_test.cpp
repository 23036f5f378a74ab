// The keyboard on the console wine makes of a pseudo-terminal (in-console):
// events written into the console's input with WriteConsoleInputW come out
// of the console poll as the key strings the form sees, in typing order.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "allocation_counter.h"
#include "console/text_console.h"
#include "platform/windows/console_display.h"
#include "platform/windows/console_keyboard.h"
#include "platform/windows/console_session.h"
#include "platform/windows/console_system.h"

namespace pesalibra {
namespace {

INPUT_RECORD keyEvent(bool down, WORD scanCode, WORD virtualKey, wchar_t character, DWORD state, WORD repeats = 1) {
  INPUT_RECORD record{};
  record.EventType = KEY_EVENT;
  record.Event.KeyEvent.bKeyDown = down ? TRUE : FALSE;
  record.Event.KeyEvent.wRepeatCount = repeats;
  record.Event.KeyEvent.wVirtualScanCode = scanCode;
  record.Event.KeyEvent.wVirtualKeyCode = virtualKey;
  record.Event.KeyEvent.uChar.UnicodeChar = character;
  record.Event.KeyEvent.dwControlKeyState = state;
  return record;
}

class ConsoleKeyboardTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!session_.standardInputIsConsole()) GTEST_SKIP() << "no console: run under tests/platform/windows/in-console";
    ASSERT_TRUE(GetConsoleMode(session_.input(), &foundMode_));
    console_.startProgram();
    // wine's console reads its terminal's answers a while after the start:
    // the input is emptied until it has been quiet for a moment.
    for (int i = 0; i < 50; ++i) {
      keyboard_.discardTyped();
      if (WaitForSingleObject(session_.input(), 100) == WAIT_TIMEOUT) break;
    }
  }
  void TearDown() override { session_.giveBack(); }

  void type(const std::vector<INPUT_RECORD>& records) {
    DWORD written = 0;
    ASSERT_TRUE(WriteConsoleInputW(session_.input(), records.data(), static_cast<DWORD>(records.size()), &written));
    ASSERT_EQ(written, records.size());
  }
  // Every key the poll returns until it finds none.
  std::vector<std::string> polled() {
    std::vector<std::string> keys;
    for (;;) {
      const Text& key = console_.pollKey();
      if (key.empty()) return keys;
      keys.push_back(key);
    }
  }

  DWORD foundMode_ = 0;
  ConsoleSession session_;
  ConsoleDisplay display_{session_};
  ConsoleKeyboard keyboard_{session_};
  ConsoleSystem system_{session_};
  TextConsole console_{display_, keyboard_, system_};
};

TEST_F(ConsoleKeyboardTest, KeyEventsArriveAsTheFormsKeyStringsInOrder) {
  type({
      keyEvent(true, 0x1E, 'A', L'a', 0), keyEvent(false, 0x1E, 'A', L'a', 0),
      keyEvent(true, 0x48, VK_UP, 0, ENHANCED_KEY),                      // Up on the cursor block
      keyEvent(true, 0x50, VK_DOWN, 0, 0),                               // Down on the keypad
      keyEvent(true, 0x3B, VK_F1, 0, LEFT_ALT_PRESSED),                  // Alt+F1
      keyEvent(true, 0x43, VK_F9, 0, LEFT_ALT_PRESSED),                  // Alt+F9
      keyEvent(true, 0x2E, 'C', 3, LEFT_CTRL_PRESSED),                   // Ctrl+C is a key
      keyEvent(true, 0x1C, VK_RETURN, 13, LEFT_ALT_PRESSED),             // Alt+Enter: discarded
      keyEvent(true, 0x48, VK_UP, 0, ENHANCED_KEY | LEFT_CTRL_PRESSED),  // Ctrl+Up: discarded
      keyEvent(true, 0, 0, L'\u00E0', 0),                                // à
      keyEvent(true, 0x12, 'E', L'e', 0, 3),                             // e held: three
      keyEvent(true, 0x01, VK_ESCAPE, 0, 0),                             // Esc, as wine gives it
  });
  EXPECT_EQ(polled(), (std::vector<std::string>{"a", std::string("\0H", 2), std::string("\0P", 2),
                                                std::string("\0h", 2), std::string("\0p", 2), "\x03"}));
  // The discarded ones each end a poll with nothing, as the poll specifies.
  EXPECT_EQ(polled(), std::vector<std::string>{});
  EXPECT_EQ(polled(), (std::vector<std::string>{"\x85", "e", "e", "e", "\x1b"}));
}

// wineconsole's events for Alt+q and Alt+1 (logged from it): the release of
// Alt carries the letter again. One press, one key.
TEST_F(ConsoleKeyboardTest, AltLetterAndAltDigitAreOneKeyEach) {
  type({
      keyEvent(true, 0x38, VK_MENU, 0, LEFT_ALT_PRESSED),
      keyEvent(true, 0x10, 'Q', L'q', LEFT_ALT_PRESSED),
      keyEvent(false, 0x38, VK_MENU, L'q', 0),
      keyEvent(false, 0x10, 'Q', 0, 0),
      keyEvent(true, 0x38, VK_MENU, 0, LEFT_ALT_PRESSED),
      keyEvent(true, 0x02, '1', L'1', LEFT_ALT_PRESSED),
      keyEvent(false, 0x38, VK_MENU, L'1', 0),
      keyEvent(false, 0x02, '1', 0, 0),
      keyEvent(true, 0x1F, 'S', L's', 0),
  });
  EXPECT_EQ(polled(), (std::vector<std::string>{std::string("\0\x10", 2), std::string("\0\x78", 2), "s"}));
}

TEST_F(ConsoleKeyboardTest, EventsThatAreNoKeysAreDroppedAndTheWaitDoesNotReturnForNothing) {
  INPUT_RECORD focus{};
  focus.EventType = FOCUS_EVENT;
  focus.Event.FocusEvent.bSetFocus = TRUE;
  INPUT_RECORD mouse{};
  mouse.EventType = MOUSE_EVENT;
  type({focus, mouse, keyEvent(false, 0x1E, 'A', L'a', 0), keyEvent(true, 0x2A, VK_SHIFT, 0, SHIFT_PRESSED)});
  EXPECT_FALSE(keyboard_.keyWaiting());
  DWORD left = 1;
  ASSERT_TRUE(GetNumberOfConsoleInputEvents(session_.input(), &left));
  EXPECT_EQ(left, 0U) << "the dropped events are taken off the console";
  // With nothing there the input handle is not signalled, so a wait sleeps.
  EXPECT_EQ(WaitForSingleObject(session_.input(), 50), static_cast<DWORD>(WAIT_TIMEOUT));
  type({keyEvent(true, 0x1F, 'S', L's', 0)});
  keyboard_.waitForInput();
  EXPECT_EQ(polled(), std::vector<std::string>{"s"});
}

TEST_F(ConsoleKeyboardTest, ABufferSizeEventHasTheNextFrameRepaint) {
  INPUT_RECORD resize{};
  resize.EventType = WINDOW_BUFFER_SIZE_EVENT;
  resize.Event.WindowBufferSizeEvent.dwSize = COORD{80, 43};
  type({resize});
  EXPECT_FALSE(keyboard_.keyWaiting());
  EXPECT_TRUE(session_.resizePending());
}

TEST_F(ConsoleKeyboardTest, DiscardingForgetsEveryKeyTyped) {
  type({keyEvent(true, 0x1E, 'A', L'a', 0), keyEvent(true, 0x30, 'B', L'b', 0)});
  ASSERT_TRUE(keyboard_.keyWaiting());
  type({keyEvent(true, 0x2E, 'C', L'c', 0)});
  keyboard_.discardTyped();
  EXPECT_EQ(polled(), std::vector<std::string>{});
}

TEST_F(ConsoleKeyboardTest, AnEmptyPollAllocatesNothing) {
  ASSERT_EQ(console_.pollKey(), "");
  const Text* first = &console_.pollKey();
  const testing::CountedAllocations count;
  bool allEmptyAndShared = true;
  for (int i = 0; i < 10000; ++i) {
    const Text& key = console_.pollKey();
    allEmptyAndShared = allEmptyAndShared && key.empty() && &key == first;
  }
  EXPECT_EQ(count.count(), 0U);
  EXPECT_TRUE(allEmptyAndShared);
}

TEST_F(ConsoleKeyboardTest, RawInputTakesProcessedLineAndEchoInputOffAndPutsTheModeBack) {
  // startProgram has switched break checking off.
  DWORD raw = 0;
  ASSERT_TRUE(GetConsoleMode(session_.input(), &raw));
  EXPECT_EQ(raw & (ENABLE_PROCESSED_INPUT | ENABLE_LINE_INPUT | ENABLE_ECHO_INPUT), 0U);
  EXPECT_NE(raw & ENABLE_WINDOW_INPUT, 0U);
  system_.leaveRawInput();
  DWORD restored = 0;
  ASSERT_TRUE(GetConsoleMode(session_.input(), &restored));
  EXPECT_EQ(restored, foundMode_);
}

}  // namespace
}  // namespace pesalibra
