// The keyboard poll over the in-memory platform: which key events become
// which key strings, redirected standard input, and the poll's ends.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "console/text_console.h"
#include "format/text.h"
#include "support/hex.h"
#include "support/memory_platform.h"

namespace pesalibra {
namespace {

// An extended key is two characters long, NUL and then the scan code, so 0x48 gives NUL followed
// by 'H'. The length tells it apart from characterKey(0), which is a single NUL.
Text extendedKey(std::uint8_t scanCode) { return Text{'\0', static_cast<char>(scanCode)}; }
Text characterKey(std::uint8_t code) { return Text(1, static_cast<char>(code)); }

// Members are initialised in the order they are declared, so the three platform doubles must stand
// before the console that is built on them. The tests steer the doubles directly and see the
// effect through the console.
class PollTest : public ::testing::Test {
 protected:
  MemoryDisplay display;
  MemoryKeyboard keyboard;
  MemorySystem system;
  TextConsole console{display, keyboard, system};

  // Polls until the program ends; the keys returned before.
  std::vector<Text> pollUntilEnd(int& status) {
    // Declared outside the try block, so the keys gathered before the exit survive the exception
    // and can still be returned.
    std::vector<Text> keys;
    try {
      // The bound turns a poll that never ends the program into a test failure instead of an
      // endless loop.
      for (int polls = 0; polls < 100; ++polls) {
        keys.push_back(console.pollKey());
      }
      ADD_FAILURE() << "the program did not end";
    } catch (const ProgramExit& exit) {
      // Written only when the program exits. Callers preset -1, so a run that never exits also
      // fails their check for status 0.
      status = exit.status;
    }
    return keys;
  }
};

struct ScanCase {
  std::uint8_t scanCode;
  bool delivered;
};

TEST_F(PollTest, ExtendedKeysAreDeliveredOrDiscardedByScanCode) {
  // The table takes scan codes from both sides of a boundary: 0x0E is discarded and 0x0F
  // delivered, 0x32 delivered and 0x33 discarded, 0x8C delivered and 0x8D discarded. A boundary
  // shifted by one therefore shows up.
  const std::vector<ScanCase> cases = {
      {0x01, false}, {0x02, false}, {0x03, true},  {0x04, false}, {0x0E, false}, {0x0F, true},  {0x10, true},
      {0x19, true},  {0x1A, false}, {0x1B, false}, {0x1C, false}, {0x1D, false}, {0x1E, true},  {0x26, true},
      {0x27, false}, {0x28, false}, {0x29, false}, {0x2A, false}, {0x2B, false}, {0x2C, true},  {0x32, true},
      {0x33, false}, {0x34, false}, {0x35, false}, {0x37, false}, {0x3A, false}, {0x3B, true},  {0x44, true},
      {0x45, false}, {0x46, false}, {0x47, true},  {0x48, true},  {0x49, true},  {0x4A, false}, {0x4B, true},
      {0x4C, false}, {0x4D, true},  {0x4E, false}, {0x4F, true},  {0x50, true},  {0x68, true},  {0x70, true},
      {0x8C, true},  {0x8D, false}, {0x91, false}, {0xFF, false},
  };
  console.startProgram();
  // NUL, and with the enhanced keyboard's reporting the grey-key prefixes 224 and 240.
  for (const int prefix : {0, 224, 240}) {
    for (const ScanCase& c : cases) {
      keyboard.press(static_cast<std::uint8_t>(prefix), c.scanCode);
      EXPECT_EQ(console.pollKey(), c.delivered ? extendedKey(c.scanCode) : Text())
          << "character " << prefix << ", scan code " << testing::hexByte(c.scanCode);
      // A discarded key must still be taken off the queue. If it stayed there, the next case would
      // read it and the failure would point at the wrong scan code.
      EXPECT_TRUE(keyboard.queue.empty());
    }
  }
}

TEST_F(PollTest, CharactersComeBackAsThemselvesExcept253AndThePrefixesWithScanCodeZero) {
  struct CharacterCase {
    KeyEvent event;
    Text expected;
  };
  // The character decides here, not the scan code: 'a' and 'A' share 0x1E but come back different.
  // 224 and 240 give an empty text with scan code 0, while with a nonzero one they introduce an
  // extended key.
  const std::vector<CharacterCase> cases = {
      {{'a', 0x1E}, "a"},
      {{'A', 0x1E}, "A"},
      {{27, 0x01}, characterKey(27)},
      {{13, 0x1C}, characterKey(13)},
      {{8, 0x0E}, characterKey(8)},
      {{9, 0x0F}, characterKey(9)},
      {{3, 0x2E}, characterKey(3)},
      {{127, 0x0E}, characterKey(127)},
      {{128, 0x00}, characterKey(128)},
      {{254, 0x00}, characterKey(254)},
      {{255, 0x00}, characterKey(255)},
      {{253, 0x00}, Text()},
      {{224, 0x00}, Text()},
      {{240, 0x00}, Text()},
  };
  console.startProgram();
  for (const CharacterCase& c : cases) {
    keyboard.queue.push_back(c.event);
    EXPECT_EQ(console.pollKey(), c.expected) << "character " << int{c.event.character};
  }
}

TEST_F(PollTest, CtrlBreakIsSkippedAndTheNextKeyReturnedBySamePoll) {
  console.startProgram();
  keyboard.press(0, 0);
  keyboard.press('x', 0x2D);
  EXPECT_EQ(console.pollKey(), "x");

  // With nothing queued behind it, the skipped event leaves the poll with an empty text, not with
  // an extended key of scan code 0.
  keyboard.press(0, 0);
  EXPECT_EQ(console.pollKey(), "");
  EXPECT_TRUE(keyboard.queue.empty());
}

TEST_F(PollTest, EmptyPollReturnsOneSharedTextAndPresentsTheFrame) {
  console.startProgram();
  console.screen().writeText("A");
  // Bound by reference, because the addresses are compared below. A copy would have an address of
  // its own and hide whether both polls returned the same object.
  const Text& first = console.pollKey();
  const Text& second = console.pollKey();
  EXPECT_EQ(first, "");
  EXPECT_EQ(&first, &second);
  // The screen changed once, so one frame went out, showing the change.
  EXPECT_EQ(display.showCount, 1);
  EXPECT_EQ(display.shown.at(1, 1).character, 'A');
}

TEST_F(PollTest, KeysTypedBeforeStartAreReturnedInOrder) {
  keyboard.press('1', 0x02);
  keyboard.press(0, 0x48);
  keyboard.press('2', 0x03);
  console.startProgram();
  // Start-up must not flush the keyboard, or the three keys pressed above would be lost before the
  // first poll.
  EXPECT_EQ(keyboard.discardCount, 0);
  EXPECT_EQ(console.pollKey(), "1");
  EXPECT_EQ(console.pollKey(), extendedKey(0x48));
  EXPECT_EQ(console.pollKey(), "2");
  EXPECT_EQ(console.pollKey(), "");
}

TEST_F(PollTest, RedirectedInputGivesOneByteAKeyThenEndsWithStatusZero) {
  struct RedirectedCase {
    std::string input;
    std::vector<Text> keys;
  };
  // Bytes 253 and 224 count as keys here, although the keyboard path turns the same characters
  // into an empty text when their scan code is 0.
  const std::vector<RedirectedCase> cases = {
      {"12", {"1", "2"}},
      {std::string("\0A", 2), {characterKey(0), "A"}},  // NUL is a key of its own, not an extended prefix
      {"\xFD\xE0", {characterKey(253), characterKey(224)}},
      {"", {}},
  };
  for (const RedirectedCase& c : cases) {
    // Each case runs its program to the end, so it needs a console and doubles of its own.
    MemoryDisplay caseDisplay;
    MemoryKeyboard caseKeyboard;
    MemorySystem caseSystem;
    caseSystem.inputIsConsole = false;
    caseSystem.input = c.input;
    caseKeyboard.press('k', 0x25);  // the keyboard is not read
    TextConsole caseConsole(caseDisplay, caseKeyboard, caseSystem);
    caseConsole.startProgram();

    std::vector<Text> keys;
    int status = -1;
    try {
      // Ten polls are more than the longest input needs: two bytes give two keys, and the third
      // poll meets the end of the input and exits.
      for (int polls = 0; polls < 10; ++polls) {
        keys.push_back(caseConsole.pollKey());
      }
    } catch (const ProgramExit& exit) {
      status = exit.status;
    }
    EXPECT_EQ(keys, c.keys);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(caseSystem.inputRead, c.input.size());
    // The 'k' pressed before the start is still queued, which shows that redirected input replaces
    // the keyboard and is not mixed with it.
    EXPECT_EQ(caseKeyboard.queue.size(), 1U);
    EXPECT_EQ(caseSystem.events, (std::vector<std::string>{"breakOff", "breakRestored", "exit 0"}));
    EXPECT_EQ(caseSystem.output, "");
  }
}

TEST_F(PollTest, GoneKeyboardEndsTheProgramAfterTheKeysAlreadyWaiting) {
  console.startProgram();
  keyboard.press('q', 0x10);
  // Set after 'q' was queued. The first poll must still deliver that key, and the exit comes with
  // the second.
  keyboard.isGone = true;
  int status = -1;
  EXPECT_EQ(pollUntilEnd(status), std::vector<Text>{"q"});
  EXPECT_EQ(status, 0);
  EXPECT_FALSE(system.breakCheckingOff);
  EXPECT_EQ(system.output, "");
}

TEST_F(PollTest, EmptyPollSendsTheFrameOnceAndTheWaitOnlySleeps) {
  console.startProgram();
  console.screen().clearScreen();
  EXPECT_EQ(console.pollKey(), "");
  EXPECT_EQ(display.showCount, 1);
  keyboard.press('z', 0x2C);
  // The key is already queued, so the wait has something to find. It must leave that key for the
  // following poll, which returns "z".
  console.waitForInput();
  EXPECT_EQ(display.showCount, 1) << "the wait sends no second frame";
  EXPECT_EQ(keyboard.waitCount, 1);
  EXPECT_EQ(console.pollKey(), "z");
  EXPECT_EQ(display.showCount, 1) << "a poll that finds a key sends nothing";
}

}  // namespace
}  // namespace pesalibra
