// writeChars, the run form of writeChar that picture output uses: whatever
// the run holds and wherever the cursor stands, the screen ends exactly as
// writeChar of each character in turn leaves it.

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>

#include "console/text_screen.h"
#include "support/memory_platform.h"

namespace pesalibra {
namespace {

struct Screen {
  MemoryDisplay display;
  TextScreen screen{display};

  // The form's screen: mode 12, 80 x 43, cleared; or the 80 x 25 text mode.
  explicit Screen(bool formScreen) {
    screen.recordStartDisplay(StartDisplay{});
    if (formScreen) {
      screen.setScreenMode(12, 1);
      screen.setTextSize(80, 43);
      screen.clearScreen();
    }
  }
};

std::string differences(const TextScreen& runs, const TextScreen& single) {
  std::string found;
  const ScreenState& a = runs.state();
  const ScreenState& b = single.state();
  if (a.cursorRow != b.cursorRow || a.cursorColumn != b.cursorColumn) {
    found += "cursor " + std::to_string(a.cursorRow) + "," + std::to_string(a.cursorColumn) + " against " +
             std::to_string(b.cursorRow) + "," + std::to_string(b.cursorColumn) + "; ";
  }
  if (a.textAttribute != b.textAttribute || a.blankAttribute != b.blankAttribute) found += "attributes; ";
  if (runs.changed() != single.changed()) found += "changed flag; ";
  for (int row = 1; row <= maxGridRows; ++row) {
    for (int column = 1; column <= maxGridColumns; ++column) {
      if (!(runs.grid().at(row, column) == single.grid().at(row, column))) {
        found += "cell " + std::to_string(row) + "," + std::to_string(column) + "; ";
        return found;
      }
    }
  }
  return found;
}

// Bytes a picture's text or value may hold: mostly plain characters, some
// drawn control codes (0, 1, 8, 27), some acting ones (7, 9, 10, 11, 12, 13,
// 28-31) and high codes.
std::uint8_t randomCode(std::mt19937& random) {
  static constexpr std::uint8_t special[] = {0, 1, 7, 8, 9, 10, 11, 12, 13, 27, 28, 29, 30, 31, 0x85, 0xDB, 0xFF};
  const auto pick = random() % 100;
  if (pick < 80) return static_cast<std::uint8_t>(' ' + random() % 95);
  return special[random() % sizeof special];
}

TEST(CharacterRuns, EndAsCharacterByCharacterAnywhereOnTheScreen) {
  std::mt19937 random(1234);
  for (int round = 0; round < 3000; ++round) {
    const bool formScreen = round % 2 == 0;
    Screen runs(formScreen);
    Screen single(formScreen);
    const long rows = formScreen ? 43 : 25;
    const long row = 1 + static_cast<long>(random() % static_cast<unsigned>(rows));
    // Column 81 stands for a full row: the cursor waits to wrap.
    const long column = 1 + static_cast<long>(random() % 81);
    const long colour = static_cast<long>(random() % 32);
    for (Screen* s : {&runs, &single}) {
      s->screen.setColour(colour);
      if (column <= 80) {
        s->screen.moveCursor(row, column);
      } else {
        s->screen.moveCursor(row, 1);
        s->screen.writeText(std::string(80, '='));
      }
    }
    std::string codes;
    const auto length = random() % 4 == 0 ? random() % 120 : random() % 30;
    for (unsigned i = 0; i < length; ++i) codes.push_back(static_cast<char>(randomCode(random)));
    if (random() % 3 == 0) {
      // Plain runs only, the form's common case.
      for (char& c : codes) c = static_cast<char>(' ' + static_cast<unsigned char>(c) % 95);
    }

    runs.screen.writeChars(codes);
    for (const char c : codes) single.screen.writeChar(static_cast<std::uint8_t>(c));

    ASSERT_EQ(differences(runs.screen, single.screen), "")
        << "round " << round << ", cursor " << row << "," << column << ", " << codes.size() << " codes";
    ASSERT_EQ(runs.display.bellCount, single.display.bellCount) << "round " << round;
    ASSERT_EQ(runs.display.showCount, single.display.showCount) << "round " << round;
  }
}

TEST(CharacterRuns, AFittingPlainRunFillsItsCellsAndMovesTheCursorOnly) {
  Screen screen(true);
  screen.screen.setColour(9);
  screen.screen.moveCursor(6, 71);
  screen.screen.writeChars("MASSIMILIA");
  EXPECT_EQ(screen.screen.state().cursorRow, 6);
  EXPECT_EQ(screen.screen.state().cursorColumn, 81);
  EXPECT_EQ(screen.screen.grid().at(6, 71), (Cell{'M', 0x09}));
  EXPECT_EQ(screen.screen.grid().at(6, 80), (Cell{'A', 0x09}));
  EXPECT_EQ(screen.screen.grid().at(7, 1), (Cell{' ', 0x00}));
  // One more character wraps first, like writeChar.
  screen.screen.writeChars("N");
  EXPECT_EQ(screen.screen.grid().at(7, 1), (Cell{'N', 0x09}));
  EXPECT_EQ(screen.screen.state().cursorColumn, 2);
}

}  // namespace
}  // namespace pesalibra
