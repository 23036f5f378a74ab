/*
 * Drives a TextScreen over an in-memory display and, after each step, reads back the cell grid,
 * the state and the display's counters and events. Helpers turn a row or the state into one
 * string, so a single comparison also covers what a step should have left alone. The fixtures
 * share one screen, either untouched or brought to 80 x 43 by setting the mode, then the size,
 * then clearing. Rows and columns count from 1, and a cursor column one past the width means a
 * full row whose wrap is still pending. The viewport ends one row above the last row.
 */
#include "console/text_screen.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "format/run_time_error.h"
#include "support/hex.h"
#include "support/memory_platform.h"

namespace pesalibra {
namespace {

// --- dumps -----------------------------------------------------------------

// The characters of one row, columns 1 to the grid's width.
std::string rowText(const CellGrid& grid, int row) {
  std::string text;
  for (int column = 1; column <= grid.columns; ++column) {
    // Control codes stay raw bytes, NUL included. An expected row that contains a NUL must
    // therefore be built with an explicit length.
    text.push_back(static_cast<char>(grid.at(row, column).character));
  }
  return text;
}

// The attributes of one row, one hex digit a cell ("7" for 0x07, "C" for 0x0C);
// attributes with background or blink bits show as "+".
std::string rowAttributes(const CellGrid& grid, int row) {
  std::string map;
  for (int column = 1; column <= grid.columns; ++column) {
    const std::uint8_t a = grid.at(row, column).attribute;
    // One character a cell keeps the map as wide as the row, so positions match columns. Attribute
    // 0x0C shows as "C" and 0x14 as "+".
    map.push_back(a < 16 ? testing::hexDigit(a) : '+');
  }
  return map;
}

std::string repeated(std::size_t count, char c) { return std::string(count, c); }

// A row of the given width: `text` placed from `column`, spaces elsewhere.
std::string rowWith(int column, const std::string& text, int width = 80) {
  std::string row = repeated(static_cast<std::size_t>(width), ' ');
  // Replacing as many spaces as the text has characters keeps the width. The text must fit: if
  // column - 1 plus its length passes the width, the row grows and no longer matches a grid row.
  row.replace(static_cast<std::size_t>(column - 1), text.size(), text);
  return row;
}

// Comparing the whole state as one string also catches a change in a field the test was not about.
// Attributes are printed in decimal, so 0x80 would read 128.
std::string describe(const ScreenState& s) {
  return "mode " + std::to_string(s.mode) + ", " + std::to_string(s.columns) + "x" + std::to_string(s.rows) +
         ", view " + std::to_string(s.viewTop) + "-" + std::to_string(s.viewBottom) + ", cursor " +
         std::to_string(s.cursorRow) + "," + std::to_string(s.cursorColumn) + ", colours " +
         std::to_string(s.foreground) + "/" + std::to_string(s.background) + ", attributes " +
         std::to_string(s.textAttribute) + "/" + std::to_string(s.blankAttribute) +
         (s.cursorVisible ? ", cursor shown" : ", cursor hidden") + ", pages " + std::to_string(s.activePage) + "/" +
         std::to_string(s.visualPage);
}

bool sameCells(const CellGrid& a, const CellGrid& b) {
  // The dimensions are compared too, because the same run of cells under another width would be a
  // different picture.
  return a.columns == b.columns && a.rows == b.rows && a.cells == b.cells;
}

// The error number an operation raises, 0 if it raises none.
int errorOf(const std::function<void()>& operation) {
  // Exceptions of other types are not caught here, so they reach the test framework and fail the
  // test instead of passing for an error number.
  try {
    operation();
  } catch (const RunTimeError& error) {
    return error.number();
  }
  return 0;
}

// The screen is built on the display and must be declared after it. Nothing is called on it here,
// so a test of this fixture decides which operation is the first.
class TextScreenTest : public ::testing::Test {
 protected:
  // The form's start-up: mode 12, then 80 x 43, then a clear screen.
  void startUp() {
    // The mode set brings colours 15/0 with text attribute 7 and blank attribute 0. The size
    // change goes back to mode 0 but keeps those colours, so the clear fills the cells with
    // attribute 0. Running the three steps again also undoes an earlier setColour, which the
    // looping tests rely on.
    screen.setScreenMode(12, 1);
    screen.setTextSize(80, 43);
    screen.clearScreen();
  }

  // The refused operation must not be the first one on the screen. A first operation hides the
  // cursor even when it then fails, and that would count as a change here.
  void expectFailsUnchanged(const std::function<void()>& operation) {
    const std::string before = describe(screen.state());
    // A copy, because a reference would follow the live grid and the comparison below could not
    // fail.
    const CellGrid cells = screen.grid();
    EXPECT_EQ(errorOf(operation), errorIllegalFunctionCall);
    EXPECT_EQ(describe(screen.state()), before);
    EXPECT_TRUE(sameCells(screen.grid(), cells));
  }

  void expectCursor(int row, int column) {
    EXPECT_EQ(screen.state().cursorRow, row);
    EXPECT_EQ(screen.state().cursorColumn, column);
  }

  // Puts the cursor at (row, column); column 81 is a full row with the wrap pending.
  void placeCursor(int row, int column) {
    // moveCursor refuses column 81, so the state is reached by writing into the last cell. This
    // leaves a '=' in column 80, which callers checking that row must allow for.
    if (column > screen.state().columns) {
      screen.moveCursor(row, screen.state().columns);
      screen.writeChar('=');
    } else {
      screen.moveCursor(row, column);
    }
  }

  const CellGrid& grid() const { return screen.grid(); }

  MemoryDisplay display;
  TextScreen screen{display};
};

// The form's screen right after start-up.
class StartedScreen : public TextScreenTest {
 protected:
  // Each test thus begins with the start-up frame still unsent and with attributes 7/0.
  StartedScreen() { startUp(); }
};

// --- attributes --------------------------------------------------------------

TEST(Attribute, CombinesForegroundBackgroundAndBlink) {
  struct Case {
    int foreground, background, expected;
  };
  // Foreground values from 16 up set the blink bit, and the background keeps three bits. For 20 on
  // 2 the parts are 0x80 for blink, 0x20 for the background and 4 for the foreground, together
  // 0xA4. Background 8 loses its top bit, so 9 on 8 stays 0x09.
  const Case cases[] = {{7, 0, 0x07},   {15, 0, 0x0F}, {4, 0, 0x04}, {12, 0, 0x0C}, {16, 0, 0x80},
                        {31, 15, 0xFF}, {9, 8, 0x09},  {1, 7, 0x71}, {20, 2, 0xA4}, {0, 0, 0x00}};
  for (const Case& c : cases) {
    EXPECT_EQ(attribute(c.foreground, c.background), c.expected) << c.foreground << "/" << c.background;
  }
}

// --- start-up ----------------------------------------------------------------

TEST_F(TextScreenTest, BeforeAnyOperationDescribesANormalTextScreen) {
  EXPECT_EQ(describe(screen.state()),
            "mode 0, 80x25, view 1-24, cursor 1,1, colours 7/0, attributes 7/7, cursor shown, pages 0/0");
  // Reading the state or the grid does not take the screen into use; that begins with the first
  // operation.
  EXPECT_FALSE(screen.screenInUse());
}

TEST_F(TextScreenTest, EachStartUpStepLeavesTheDocumentedState) {
  screen.setScreenMode(12, 1);
  // Foreground 15 is reported while the text attribute is still 7. The two agree only after the
  // first setColour.
  EXPECT_EQ(describe(screen.state()),
            "mode 12, 80x30, view 1-29, cursor 1,1, colours 15/0, attributes 7/0, cursor hidden, pages 0/0");
  EXPECT_TRUE(screen.screenInUse());
  EXPECT_EQ(display.takeOverCount, 1);
  EXPECT_EQ(grid().rows, 30);
  for (int row = 1; row <= 30; ++row) {
    EXPECT_EQ(rowText(grid(), row), repeated(80, ' '));
    EXPECT_EQ(rowAttributes(grid(), row), repeated(80, '0'));
  }

  // Mode 12 does not offer 43 rows, so the size change leaves it for mode 0. Colours and
  // attributes carry over.
  screen.setTextSize(80, 43);
  EXPECT_EQ(describe(screen.state()),
            "mode 0, 80x43, view 1-42, cursor 1,1, colours 15/0, attributes 7/0, cursor hidden, pages 0/0");
  EXPECT_EQ(grid().columns, 80);
  EXPECT_EQ(grid().rows, 43);

  screen.clearScreen();
  EXPECT_EQ(describe(screen.state()),
            "mode 0, 80x43, view 1-42, cursor 1,1, colours 15/0, attributes 7/0, cursor hidden, pages 0/0");
  for (int row = 1; row <= 43; ++row) {
    EXPECT_EQ(rowText(grid(), row), repeated(80, ' '));
    EXPECT_EQ(rowAttributes(grid(), row), repeated(80, '0'));
  }
}

TEST_F(StartedScreen, FirstColourChangeSetsBothAttributesAndNothingElse) {
  // The three colours lie below 16 and the background is 0, so the attribute equals the colour
  // number.
  for (const int k : {4, 9, 12}) {
    startUp();
    screen.moveCursor(5, 1);
    const CellGrid cells = grid();
    screen.setColour(k);
    EXPECT_EQ(screen.state().foreground, k);
    EXPECT_EQ(screen.state().background, 0);
    EXPECT_EQ(screen.state().textAttribute, k);
    EXPECT_EQ(screen.state().blankAttribute, k);
    expectCursor(5, 1);
    EXPECT_TRUE(sameCells(grid(), cells));
  }
}

TEST_F(StartedScreen, TitleAndPictureRowsFillRowsOneToFortyOneWithoutScrolling) {
  screen.writeLine(" * Pesalibra *");
  // One title and 40 lines fill rows 1 to 41. The last line end moves the cursor to row 42, still
  // inside the viewport, so nothing scrolls.
  for (int i = 0; i < 40; ++i) {
    screen.tabToColumn(50);
    screen.writeLine(repeated(27, static_cast<char>('A' + i % 26)));
  }
  expectCursor(42, 1);
  EXPECT_EQ(rowText(grid(), 1), rowWith(1, " * Pesalibra *"));
  EXPECT_EQ(rowAttributes(grid(), 1), repeated(14, '7') + repeated(66, '0'));
  EXPECT_EQ(rowText(grid(), 2), rowWith(50, repeated(27, 'A')));
  // The last pass has i = 39, and 39 % 26 = 13 gives 'N'.
  EXPECT_EQ(rowText(grid(), 41), rowWith(50, repeated(27, 'N')));
  // The tab draws 49 spaces and the text 27 characters, so 76 cells carry attribute 7. The last
  // four keep the 0 of the clear.
  EXPECT_EQ(rowAttributes(grid(), 41), repeated(76, '7') + repeated(4, '0'));
  EXPECT_EQ(rowAttributes(grid(), 42), repeated(80, '0'));
  EXPECT_EQ(rowAttributes(grid(), 43), repeated(80, '0'));
}

TEST_F(TextScreenTest, FirstOperationScrollsWhenTheCursorStartsOnTheLastRow) {
  display.graphicsMode = false;
  StartDisplay start;
  start.cursorRow = 25;
  screen.recordStartDisplay(start);
  // The screen is taken into use before the mode is refused. Even this failing call hides the
  // cursor and scrolls it from row 25 to row 24, column 1.
  EXPECT_EQ(errorOf([&] { screen.setScreenMode(12, 1); }), errorIllegalFunctionCall);
  expectCursor(24, 1);
  EXPECT_FALSE(screen.state().cursorVisible);
  EXPECT_TRUE(screen.screenInUse());

  // Only the first operation of all does it.
  screen.moveCursor(25, 1);
  screen.endLine();
  expectCursor(24, 1);
  screen.moveCursor(25, 1);
  // The same refused call now leaves the cursor on row 25, because the screen is already in use.
  EXPECT_EQ(errorOf([&] { screen.setScreenMode(12, 1); }), errorIllegalFunctionCall);
  expectCursor(25, 1);
}

TEST_F(TextScreenTest, FirstOperationKeepsACursorAboveTheLastRow) {
  StartDisplay start;
  start.cursorRow = 10;
  screen.recordStartDisplay(start);
  screen.writeText("x");
  EXPECT_EQ(grid().at(10, 1).character, 'x');
  expectCursor(10, 2);
}

// A start size is kept when the grid can hold it and a viewport fits above
// its last row; otherwise it is clipped to 1-80 columns and 2-60 rows, and
// the cursor row to the rows. The first character then lands in column 1
// of the cursor's row, after the scroll off the last row.
TEST(StartDisplay, SizesOutsideTheGridAreClippedToIt) {
  struct Case {
    std::uint8_t columns, rows, cursorRow;
    int expectedColumns, expectedRows, characterRow;
  };
  // A start of 255 x 255 with cursor row 255 is clipped to 80 x 60 with the cursor on row 60. That
  // is the last row, so the first operation scrolls and the character lands on row 59.
  const Case cases[] = {
      {80, 2, 2, 80, 2, 1},         // a one-row viewport above the last row: scrolls from the last row
      {80, 2, 1, 80, 2, 1},         // kept as found
      {80, 1, 1, 80, 2, 1},         // one row leaves no viewport
      {0, 25, 5, 1, 25, 5},         // no columns leaves no cell
      {0, 0, 0, 1, 2, 1},           // neither, and no cursor row
      {40, 25, 40, 40, 25, 24},     // a cursor below the screen stands on its last row
      {255, 255, 255, 80, 60, 59},  // beyond the grid
  };
  for (const Case& c : cases) {
    MemoryDisplay display;
    // A new screen for each case, since the scroll off the last row belongs to the first operation
    // alone.
    TextScreen screen{display};
    StartDisplay start;
    start.columns = c.columns;
    start.rows = c.rows;
    start.cursorRow = c.cursorRow;
    screen.recordStartDisplay(start);
    const std::string name =
        std::to_string(c.columns) + "x" + std::to_string(c.rows) + " cursor row " + std::to_string(c.cursorRow);
    EXPECT_EQ(screen.state().columns, c.expectedColumns) << name;
    EXPECT_EQ(screen.state().rows, c.expectedRows) << name;
    // The viewport has to keep at least one row above the last, which is why a start of one row is
    // raised to two.
    EXPECT_EQ(screen.state().viewBottom, c.expectedRows - 1) << name;
    EXPECT_EQ(screen.grid().columns, c.expectedColumns) << name;
    EXPECT_EQ(screen.grid().rows, c.expectedRows) << name;

    screen.writeChar('x');
    EXPECT_EQ(screen.grid().at(c.characterRow, 1), (Cell{'x', 0x07})) << name;
    EXPECT_EQ(screen.state().cursorRow, c.characterRow) << name;
    EXPECT_EQ(screen.state().cursorColumn, 2) << name;
  }
}

// --- setScreenMode -------------------------------------------------------------

TEST_F(TextScreenTest, ModeTwelveWithoutGraphicsFailsAndKeepsTheScreen) {
  display.graphicsMode = false;
  // Moving and writing first takes the screen into use, so the refused call has no first-operation
  // effects that could blur the comparison.
  screen.moveCursor(3, 4);
  screen.writeText("kept");
  expectFailsUnchanged([&] { screen.setScreenMode(12, 1); });
  EXPECT_EQ(display.takeOverCount, 0);
  EXPECT_EQ(rowText(grid(), 3), rowWith(4, "kept"));
}

TEST_F(TextScreenTest, InvalidModeArgumentsFailBeforeAnythingChanges) {
  screen.writeText("abc");
  // Page 8 is one past the text mode's last page, and mode 12 accepts page 0 alone. Mode 256 and
  // switch 300 lie outside a byte. LONG_MIN has zero low bits, so narrowing it before the range
  // check would turn it into the valid page 0.
  const std::vector<std::function<void()>> failures = {
      [&] { screen.setScreenMode(std::nullopt); },
      [&] { screen.setScreenMode(7); },
      [&] { screen.setScreenMode(256); },
      [&] { screen.setScreenMode(-1); },
      [&] { screen.setScreenMode(12, 1, 1); },
      [&] { screen.setScreenMode(12, 1, 0, 1); },
      [&] { screen.setScreenMode(0, 1, 8); },
      [&] { screen.setScreenMode(0, 300); },
      [&] { screen.setScreenMode(0, 1, 0, LONG_MIN); },
  };
  for (const auto& failure : failures) {
    expectFailsUnchanged(failure);
  }
  EXPECT_EQ(display.takeOverCount, 0);
}

TEST_F(TextScreenTest, AModeSetThatChangesNothingDoesNothing) {
  screen.writeText("abc");
  screen.setScreenMode(0);     // mode 0 with its colour switch 1: as found
  screen.setScreenMode(0, 5);  // a switch other than 0 counts as 1
  EXPECT_EQ(rowText(grid(), 1), rowWith(1, "abc"));
  expectCursor(1, 4);
  EXPECT_EQ(display.takeOverCount, 0);

  screen.setScreenMode(12, 1);
  screen.moveCursor(2, 1);
  screen.writeText("mode 12");
  // Repeating the current mode and switch, or naming the current page, must not clear the cells.
  // The text written above is the evidence.
  screen.setScreenMode(12, 1);
  screen.setScreenMode(std::nullopt, std::nullopt, 0);
  EXPECT_EQ(rowText(grid(), 2), rowWith(1, "mode 12"));
}

TEST_F(TextScreenTest, PagesFollowTheirDefaults) {
  // A visible page left out follows the active page given in the same call, so both become 3.
  screen.setScreenMode(std::nullopt, std::nullopt, 3);
  EXPECT_EQ(screen.state().activePage, 3);
  EXPECT_EQ(screen.state().visualPage, 3);
  screen.setScreenMode(std::nullopt, std::nullopt, 2, 5);
  EXPECT_EQ(screen.state().activePage, 2);
  EXPECT_EQ(screen.state().visualPage, 5);
  // A change of mode puts both pages back to 0 when none is given.
  screen.setScreenMode(12);
  EXPECT_EQ(screen.state().activePage, 0);
  EXPECT_EQ(screen.state().visualPage, 0);
}

TEST_F(StartedScreen, LeavingModeTwelveForTheTextModeGivesTwentyFiveRows) {
  // The screen stands in mode 0 with 43 rows here. Passing through mode 12 and back must give 25
  // rows, not bring the 43 back.
  screen.setScreenMode(12, 1);
  screen.setScreenMode(0);
  EXPECT_EQ(screen.state().mode, 0);
  EXPECT_EQ(screen.state().rows, 25);
  EXPECT_EQ(screen.state().viewBottom, 24);
}

// Mode calls the form never makes: only the colour switch, only the pages,
// a mode without its switch.

TEST_F(TextScreenTest, ColourSwitchAloneInTheTextModeSetsItAfresh) {
  screen.moveCursor(3, 4);
  screen.writeText("gone");
  screen.setScreenMode(std::nullopt, 0);  // switch 1 (mode 0's own) to 0
  // The mode number stays 0, yet a changed switch goes through a full mode set: the cells are
  // cleared, the cursor goes home and the display is taken over.
  EXPECT_EQ(describe(screen.state()),
            "mode 0, 80x25, view 1-24, cursor 1,1, colours 7/0, attributes 7/7, cursor hidden, pages 0/0");
  EXPECT_EQ(rowText(grid(), 3), repeated(80, ' '));
  EXPECT_EQ(display.takeOverCount, 1);

  // The same switch again changes nothing.
  screen.writeText("kept");
  screen.setScreenMode(std::nullopt, 0);
  EXPECT_EQ(rowText(grid(), 1), rowWith(1, "kept"));
  EXPECT_EQ(display.takeOverCount, 1);

  // Mode 0 given without a switch counts as switch 1: a change again.
  screen.setScreenMode(0);
  EXPECT_EQ(rowText(grid(), 1), repeated(80, ' '));
  expectCursor(1, 1);
  EXPECT_EQ(display.takeOverCount, 2);
}

// A new text size in the text mode leaves the colour switch as it was:
// switch 0 given again afterwards changes nothing, switch 1 sets it afresh.
TEST_F(TextScreenTest, TextSizeInTheTextModeKeepsTheColourSwitch) {
  screen.setScreenMode(std::nullopt, 0);
  screen.setTextSize(80, 43);
  screen.writeText("kept");
  screen.setScreenMode(std::nullopt, 0);
  EXPECT_EQ(rowText(grid(), 1), rowWith(1, "kept"));
  EXPECT_EQ(screen.state().rows, 43);
  screen.setScreenMode(std::nullopt, 1);
  EXPECT_EQ(rowText(grid(), 1), repeated(80, ' '));
}

TEST_F(TextScreenTest, ColourSwitchAloneInModeTwelveChangesNothing) {
  screen.setScreenMode(12, 1);
  screen.moveCursor(2, 1);
  screen.writeText("mode 12");
  const std::string before = describe(screen.state());
  screen.setScreenMode(std::nullopt, 0);
  screen.setScreenMode(12);  // mode 12 without a switch: switch 0, no effect there
  screen.setScreenMode(std::nullopt, 7);
  EXPECT_EQ(describe(screen.state()), before);
  // The state string does not show the colour switch, so the cells and the take-over count have to
  // confirm that no mode set took place.
  EXPECT_EQ(rowText(grid(), 2), rowWith(1, "mode 12"));
  EXPECT_EQ(display.takeOverCount, 1);
}

TEST_F(TextScreenTest, PagesAloneChangeNoCellAndNoCursor) {
  screen.moveCursor(5, 6);
  screen.writeText("kept");
  screen.setScreenMode(std::nullopt, std::nullopt, 2);
  // The cursor column is 10 because four characters were written from column 6. Changing the pages
  // leaves it there.
  EXPECT_EQ(describe(screen.state()),
            "mode 0, 80x25, view 1-24, cursor 5,10, colours 7/0, attributes 7/7, cursor hidden, pages 2/2");
  // The visible page can be set alone, and the active page then stays at 2.
  screen.setScreenMode(std::nullopt, std::nullopt, std::nullopt, 4);
  EXPECT_EQ(screen.state().activePage, 2);
  EXPECT_EQ(screen.state().visualPage, 4);
  EXPECT_EQ(rowText(grid(), 5), rowWith(6, "kept"));
  EXPECT_EQ(display.takeOverCount, 0);
  // Mode 0 given again keeps its pages when none is given: the mode does not change.
  screen.setScreenMode(0);
  EXPECT_EQ(screen.state().activePage, 2);
  EXPECT_EQ(screen.state().visualPage, 4);
}

TEST_F(TextScreenTest, EnteringTheTextModeFromModeTwelveTakesOverTheDisplayAgain) {
  screen.setScreenMode(12, 1);
  EXPECT_EQ(display.takeOverCount, 1);
  screen.setScreenMode(0);
  EXPECT_EQ(display.takeOverCount, 2);
  // The colours 15/0 and the blank attribute 0 of mode 12 remain in force, so the cleared text
  // rows carry attribute 0 and not the 7 of an untouched text screen.
  EXPECT_EQ(describe(screen.state()),
            "mode 0, 80x25, view 1-24, cursor 1,1, colours 15/0, attributes 7/0, cursor hidden, pages 0/0");
  for (int row = 1; row <= 25; ++row) EXPECT_EQ(rowAttributes(grid(), row), repeated(80, '0'));
  // Stops the test when the list is empty, because back() on an empty vector is undefined.
  ASSERT_FALSE(display.events.empty());
  EXPECT_EQ(display.events.back(), "takeOver");
}

TEST_F(TextScreenTest, SetTextSizeAsTheFirstCallTakesOverInTheTextMode) {
  screen.setTextSize(80, 43);
  EXPECT_TRUE(screen.screenInUse());
  EXPECT_EQ(display.takeOverCount, 1);
  EXPECT_EQ(describe(screen.state()),
            "mode 0, 80x43, view 1-42, cursor 1,1, colours 7/0, attributes 7/7, cursor hidden, pages 0/0");
  for (int row = 1; row <= 43; ++row) {
    EXPECT_EQ(rowText(grid(), row), repeated(80, ' '));
    // No mode set came before, so the blank attribute is still 7. The same size reached through
    // mode 12 is blanked in 0.
    EXPECT_EQ(rowAttributes(grid(), row), repeated(80, '7'));
  }
  screen.writeLine("x");
  expectCursor(2, 1);
  screen.restoreDisplay();
  // The size goes back to that of the start display, which is 80 x 25 when none was recorded.
  EXPECT_EQ(screen.state().rows, 25);
  EXPECT_EQ(display.giveBackCount, 1);
}

TEST_F(TextScreenTest, SetTextSizeOfTheStartSizeAsTheFirstCallChangesNoCell) {
  screen.moveCursor(2, 1);
  screen.writeText("kept");
  screen.setTextSize(80, 25);
  EXPECT_EQ(rowText(grid(), 2), rowWith(1, "kept"));
  // The call counts as an operation, but the size already matches, so the display is not taken
  // over and the text stays.
  EXPECT_EQ(display.takeOverCount, 0);
}

TEST_F(TextScreenTest, ByteSizedArgumentsUpTo255AreAccepted) {
  screen.setScreenMode(12, 255);  // any switch other than 0 counts as 1
  EXPECT_EQ(screen.state().mode, 12);
  screen.setScreenMode(0, 255, 7, 7);  // the text mode's last page
  EXPECT_EQ(screen.state().mode, 0);
  EXPECT_EQ(screen.state().activePage, 7);
  EXPECT_EQ(screen.state().visualPage, 7);
  // 255 is the largest switch accepted and 7 the last text page. One more of either is refused
  // without any change.
  expectFailsUnchanged([&] { screen.setScreenMode(0, 256); });
  expectFailsUnchanged([&] { screen.setScreenMode(0, 1, 8); });
}

TEST_F(TextScreenTest, ModeThirteenIsForty25AndTheTextModeKeepsItsFortyColumns) {
  screen.setScreenMode(13);
  EXPECT_EQ(screen.state().mode, 13);
  EXPECT_EQ(screen.state().columns, 40);
  EXPECT_EQ(screen.state().rows, 25);
  screen.setTextSize(40, 25);  // its own size: nothing changes
  EXPECT_EQ(screen.state().mode, 13);
  // Entering the text mode keeps the current width of 40 columns; it does not fall back to 80.
  screen.setScreenMode(0);
  EXPECT_EQ(describe(screen.state()),
            "mode 0, 40x25, view 1-24, cursor 1,1, colours 15/0, attributes 7/0, cursor hidden, pages 0/0");
  EXPECT_EQ(grid().columns, 40);
}

TEST_F(TextScreenTest, SetColourAsTheFirstCallTakesTheScreenOverFirst) {
  StartDisplay start;
  start.cursorRow = 25;
  screen.recordStartDisplay(start);
  // setColour writes no cell, yet it counts as an operation. The cursor is hidden and scrolls off
  // row 25 just as it would for a write.
  screen.setColour(12);
  EXPECT_TRUE(screen.screenInUse());
  EXPECT_FALSE(screen.state().cursorVisible);
  expectCursor(24, 1);  // the first operation scrolled off the last row
}

TEST_F(TextScreenTest, EveryWritingOperationAsTheFirstCallTakesTheScreenOver) {
  const std::vector<std::pair<const char*, std::function<void(TextScreen&)>>> operations = {
      {"tabToColumn", [](TextScreen& s) { s.tabToColumn(10); }},
      {"endLine", [](TextScreen& s) { s.endLine(); }},
      {"writeChar", [](TextScreen& s) { s.writeChar('x'); }},
      {"writeChars", [](TextScreen& s) { s.writeChars("xy"); }},
      {"writeText", [](TextScreen& s) { s.writeText("xy"); }},
      {"writeLine", [](TextScreen& s) { s.writeLine("xy"); }},
      {"clearScreen", [](TextScreen& s) { s.clearScreen(); }},
  };
  for (const auto& [name, operation] : operations) {
    // Whether an operation takes the screen over can be seen only when it is the first call, so
    // each gets an untouched screen.
    MemoryDisplay fresh;
    TextScreen first{fresh};
    operation(first);
    EXPECT_TRUE(first.screenInUse()) << name;
    EXPECT_FALSE(first.state().cursorVisible) << name;
  }
}

// --- setTextSize ---------------------------------------------------------------

TEST_F(TextScreenTest, TooSmallDisplayFailsAndKeepsModeTwelve) {
  // One row too few for 43. Mode 12 starts with 30 rows and still fits, so the mode call succeeds
  // and the size call alone is refused.
  display.windowRows = 42;
  screen.setScreenMode(12, 1);
  screen.writeText("mode 12");
  expectFailsUnchanged([&] { screen.setTextSize(80, 43); });
  EXPECT_EQ(screen.state().mode, 12);
  EXPECT_EQ(rowText(grid(), 1), rowWith(1, "mode 12"));
}

TEST_F(StartedScreen, SizesTheTextModeDoesNotOfferFail) {
  screen.writeText("abc");
  // 80 x 30 is a size of mode 12 and is refused here because start-up has left that mode. In the
  // last pair the width is omitted and 24 rows still fail.
  const std::vector<std::pair<std::optional<long>, std::optional<long>>> sizes = {
      {80, 44}, {100, 43}, {0, 25}, {80, 0}, {40, 60}, {80, 30}, {80, 256}, {-80, 43}, {std::nullopt, 24}};
  for (const auto& size : sizes) {
    expectFailsUnchanged([&] { screen.setTextSize(size.first, size.second); });
  }
}

TEST_F(StartedScreen, TheSameSizeAgainDoesNothing) {
  screen.writeText("abc");
  screen.setTextSize(80, 43);
  // An omitted dimension keeps its current value, so these calls ask for 80 x 43 again and must
  // not clear.
  screen.setTextSize(std::nullopt, std::nullopt);
  screen.setTextSize(std::nullopt, 43);
  EXPECT_EQ(rowText(grid(), 1), rowWith(1, "abc"));
  expectCursor(1, 4);
}

TEST_F(StartedScreen, ANewSizeClearsEveryCellAndKeepsTheColours) {
  // The window needs room for the 50 rows requested at the end.
  display.windowRows = 60;
  screen.setColour(9);
  screen.moveCursor(10, 10);
  screen.writeText("gone");
  screen.setTextSize(40, 25);
  // setColour has made text and blank attribute 9, and the size change keeps both. The new cells
  // are therefore blanked in 9.
  EXPECT_EQ(describe(screen.state()),
            "mode 0, 40x25, view 1-24, cursor 1,1, colours 9/0, attributes 9/9, cursor hidden, pages 0/0");
  for (int row = 1; row <= 25; ++row) {
    EXPECT_EQ(rowText(grid(), row), repeated(40, ' '));
    EXPECT_EQ(rowAttributes(grid(), row), repeated(40, '9'));
  }
  screen.setTextSize(80, 50);
  EXPECT_EQ(screen.state().viewBottom, 49);
}

TEST_F(TextScreenTest, ModeTwelveKeepsItsOwnSizesAndLeavesForOthers) {
  display.windowRows = 60;
  screen.setScreenMode(12, 1);
  // 80 x 60 belongs to mode 12, so the mode stays. The 40 x 25 asked for next does not, and the
  // screen drops to mode 0 while keeping foreground 15.
  screen.setTextSize(80, 60);
  EXPECT_EQ(screen.state().mode, 12);
  EXPECT_EQ(screen.state().rows, 60);
  EXPECT_EQ(screen.state().viewBottom, 59);
  screen.setTextSize(40, 25);
  EXPECT_EQ(screen.state().mode, 0);
  EXPECT_EQ(screen.state().columns, 40);
  EXPECT_EQ(screen.state().foreground, 15);
  EXPECT_EQ(screen.state().blankAttribute, 0);
}

// --- moveCursor ----------------------------------------------------------------

TEST_F(StartedScreen, MoveCursorAcceptsViewportRowsAndTheLastRow) {
  // Row 43 lies below the viewport, which ends at 42, but the cursor may be placed there.
  screen.moveCursor(43, 1);
  expectCursor(43, 1);
  screen.moveCursor(42, 80);
  expectCursor(42, 80);
  screen.moveCursor(std::nullopt, 7);
  expectCursor(42, 7);
  screen.moveCursor(3, std::nullopt);
  expectCursor(3, 7);
}

TEST_F(StartedScreen, MoveCursorOutsideTheScreenFails) {
  screen.moveCursor(5, 5);
  screen.writeText("x");
  // Column 81 can be reached by filling a row but not by asking for it. Row 44 is one past the
  // last row, and LONG_MAX checks that the range is tested before the value is narrowed.
  const std::vector<std::pair<std::optional<long>, std::optional<long>>> positions = {
      {44, 1}, {0, 1}, {5, 0}, {5, 81}, {-1, 1}, {256, 1}, {5, 300}, {LONG_MAX, 1}};
  for (const auto& position : positions) {
    expectFailsUnchanged([&] { screen.moveCursor(position.first, position.second); });
  }
}

TEST_F(StartedScreen, MoveCursorCancelsAPendingWrap) {
  screen.moveCursor(5, 1);
  screen.writeText(repeated(80, 'a'));
  expectCursor(5, 81);
  // Column 80 is valid although the cursor waits at 81. The move drops the pending wrap, so 'z'
  // replaces the last 'a' instead of starting row 6.
  screen.moveCursor(5, 80);
  screen.writeChar('z');
  expectCursor(5, 81);
  EXPECT_EQ(rowText(grid(), 5), repeated(79, 'a') + "z");
  EXPECT_EQ(rowText(grid(), 6), repeated(80, ' '));

  // A kept column stays on the row's last cell.
  screen.moveCursor(7, std::nullopt);
  expectCursor(7, 80);
}

TEST_F(StartedScreen, ErrorsCarryTheCallersLocation) {
  // Passing the location explicitly gives the test a known value to compare. The default would
  // name the line of the call itself.
  const SourceLocation here = SourceLocation::current();
  try {
    screen.moveCursor(0, 1, here);
    FAIL() << "moveCursor(0, 1) raised nothing";
  } catch (const RunTimeError& error) {
    EXPECT_EQ(error.number(), errorIllegalFunctionCall);
    EXPECT_EQ(error.where(), ErrorLocation::at(here));
  }
}

// --- setColour -----------------------------------------------------------------

TEST_F(StartedScreen, SetColourSetsBothAttributes) {
  struct Case {
    std::optional<long> foreground, background, border;
    int expected;
  };
  // An omitted colour keeps its value: with foreground 15 from start-up, background 2 gives 0x2F.
  // Background 9 is cut to three bits, so 4 on 9 gives 0x14. Naming just the border still brings
  // foreground 15 into both attributes, giving 0x0F.
  const Case cases[] = {
      {9, std::nullopt, std::nullopt, 0x09},
      {16, std::nullopt, std::nullopt, 0x80},
      {4, 9, std::nullopt, 0x14},
      {std::nullopt, 2, std::nullopt, 0x2F},
      {31, 15, 15, 0xFF},
      {std::nullopt, std::nullopt, 3, 0x0F},
  };
  for (const Case& c : cases) {
    startUp();
    screen.setColour(c.foreground, c.background, c.border);
    EXPECT_EQ(screen.state().textAttribute, c.expected);
    EXPECT_EQ(screen.state().blankAttribute, c.expected);
  }
  startUp();
  screen.setColour(16);
  screen.writeText("b");
  EXPECT_EQ(grid().at(1, 1).attribute, 0x80);
}

TEST_F(StartedScreen, SetColourOutOfRangeFails) {
  // Colour 12 differs from the start-up colour, so a refused call that fell back to the defaults
  // would be noticed.
  screen.setColour(12);
  // The foreground ends at 31, background and border at 15. A call with no argument given is an
  // error too, not a request to keep everything.
  const std::vector<std::function<void()>> failures = {
      [&] { screen.setColour(32); },          [&] { screen.setColour(std::nullopt); }, [&] { screen.setColour(7, 16); },
      [&] { screen.setColour(7, 0, 16); },    [&] { screen.setColour(-1); },           [&] { screen.setColour(256); },
      [&] { screen.setColour(7, LONG_MIN); },
  };
  for (const auto& failure : failures) {
    expectFailsUnchanged(failure);
  }
}

// --- characters, wrapping and scrolling --------------------------------------

TEST_F(StartedScreen, EightyCharactersLeaveAPendingWrap) {
  screen.moveCursor(5, 1);
  for (int i = 0; i < 80; ++i) {
    screen.writeChar('a');
  }
  expectCursor(5, 81);
  // Ending the line uses up the pending wrap, so the cursor goes down one row, to 6. Wrapping
  // first and then ending the line would reach row 7.
  screen.endLine();
  expectCursor(6, 1);

  screen.moveCursor(10, 1);
  for (int i = 0; i < 80; ++i) {
    screen.writeChar('b');
  }
  // The wrap delayed by the eightieth 'b' happens now, before 'c' is drawn.
  screen.writeChar('c');
  expectCursor(11, 2);
  EXPECT_EQ(rowText(grid(), 10), repeated(80, 'b'));
  EXPECT_EQ(rowText(grid(), 11), rowWith(1, "c"));
}

TEST_F(StartedScreen, LineEndOnRowFortyTwoOrFortyThreeScrollsTheViewportOnly) {
  // A line end on the viewport's last row and one on the row below it lead to the same result: the
  // viewport scrolls and the cursor stands on row 42.
  for (const int lineEndRow : {42, 43}) {
    startUp();
    screen.setColour(7);
    for (int row = 1; row <= 43; ++row) {
      screen.moveCursor(row, 1);
      screen.writeText("row " + std::to_string(row));
    }
    // A new colour before the scroll makes the freshly blanked row 42 recognisable by its
    // attribute 9.
    screen.setColour(9);
    screen.moveCursor(lineEndRow, 10);
    screen.endLine();
    expectCursor(42, 1);
    EXPECT_EQ(rowText(grid(), 1), rowWith(1, "row 2")) << lineEndRow;
    EXPECT_EQ(rowText(grid(), 41), rowWith(1, "row 42")) << lineEndRow;
    EXPECT_EQ(rowText(grid(), 42), repeated(80, ' ')) << lineEndRow;
    EXPECT_EQ(rowAttributes(grid(), 42), repeated(80, '9')) << lineEndRow;
    EXPECT_EQ(rowText(grid(), 43), rowWith(1, "row 43")) << lineEndRow;
    // Row 43 takes no part in the scroll. Its six written cells keep attribute 7 and the other 74
    // keep the 0 of the clear.
    EXPECT_EQ(rowAttributes(grid(), 43), "777777" + repeated(74, '0')) << lineEndRow;
  }
}

TEST_F(StartedScreen, AWrapOnRowFortyTwoScrolls) {
  screen.writeText("first");
  screen.moveCursor(42, 80);
  // The 'x' fills column 80 and leaves the wrap pending. The 'y' sets it off on the viewport's
  // last row, so 'x' moves up to row 41 and "first" leaves row 1.
  screen.writeText("x");
  screen.writeChar('y');
  expectCursor(42, 2);
  EXPECT_EQ(rowText(grid(), 41), rowWith(80, "x"));
  EXPECT_EQ(rowText(grid(), 42), rowWith(1, "y"));
  EXPECT_EQ(rowText(grid(), 1), repeated(80, ' '));
}

TEST_F(StartedScreen, ControlCodesOutsideTheActingSetAreDrawn) {
  for (const int code : {0, 1, 8, 14, 27, 127, 128, 255}) {
    startUp();
    screen.moveCursor(5, 10);
    // The marker in column 10 proves that the code took the next cell and did not move back over
    // it, as code 8 might be expected to do.
    screen.writeChar('<');
    screen.writeChar(static_cast<std::uint8_t>(code));
    EXPECT_EQ(grid().at(5, 10).character, '<') << code;
    EXPECT_EQ(grid().at(5, 11).character, code) << code;
    EXPECT_EQ(grid().at(5, 11).attribute, 0x07) << code;
    expectCursor(5, 12);
  }
  // NUL then "K", as a Left-arrow key stored in a name field shows.
  startUp();
  screen.writeChar(0);
  screen.writeChar('K');
  EXPECT_EQ(rowText(grid(), 1).substr(0, 2), std::string("\0K", 2));
}

TEST_F(StartedScreen, TabDrawsSpacesToTheNextStop) {
  struct Case {
    int startColumn, row, column;
  };
  // Stops lie eight columns apart, at 9, 17 and so on. From column 73 the spaces reach the row's
  // end and leave the cursor at 81. From 81 the pending wrap comes first, and the tab then runs
  // from column 1 of row 6 to 9.
  const Case cases[] = {{1, 5, 9}, {8, 5, 9}, {9, 5, 17}, {73, 5, 81}, {80, 5, 81}, {81, 6, 9}};
  for (const Case& c : cases) {
    startUp();
    screen.setColour(12);
    placeCursor(5, c.startColumn);
    const ScreenState before = screen.state();
    screen.writeChar(9);
    expectCursor(c.row, c.column);
    // The spaces are drawn in the text attribute over every cell they pass.
    const int from = c.row == before.cursorRow ? before.cursorColumn : 1;
    for (int column = from; column < c.column; ++column) {
      EXPECT_EQ(grid().at(c.row, column), (Cell{' ', 0x0C})) << c.startColumn << " at " << column;
    }
  }
}

TEST_F(StartedScreen, ClearScreenBlanksEveryRowInTheBlankAttribute) {
  screen.setColour(9);
  // Row 43 is included because a clear reaches below the viewport, which a scroll does not.
  for (const int row : {1, 21, 42, 43}) {
    screen.moveCursor(row, 70);
    screen.writeText("0123456789");
  }
  screen.moveCursor(30, 5);
  screen.clearScreen();
  for (int row = 1; row <= 43; ++row) {
    EXPECT_EQ(rowText(grid(), row), repeated(80, ' ')) << "row " << row;
    EXPECT_EQ(rowAttributes(grid(), row), repeated(80, '9')) << "row " << row;
  }
  expectCursor(1, 1);
}

TEST_F(StartedScreen, FormFeedClearsAndVerticalTabOnlyMovesHome) {
  screen.setColour(9);
  screen.moveCursor(43, 1);
  screen.writeText("bottom");
  screen.moveCursor(20, 30);
  screen.writeText("middle");

  screen.writeChar(11);
  expectCursor(1, 1);
  EXPECT_EQ(rowText(grid(), 20), rowWith(30, "middle"));

  screen.moveCursor(20, 30);
  // Code 12 clears in the blank attribute and takes row 43 with it, whereas code 11 above moved
  // the cursor home and left the text alone.
  screen.writeChar(12);
  expectCursor(1, 1);
  for (int row = 1; row <= 43; ++row) {
    EXPECT_EQ(rowText(grid(), row), repeated(80, ' '));
    EXPECT_EQ(rowAttributes(grid(), row), repeated(80, '9'));
  }
}

TEST_F(StartedScreen, CarriageReturnAndLineFeedEndTheLineMidText) {
  // Either code by itself does the work of both: the next character starts in column 1 of the
  // following row.
  for (const char code : {'\r', '\n'}) {
    startUp();
    screen.moveCursor(5, 1);
    screen.writeText(std::string("Nome: Ma") + code + "rio");
    EXPECT_EQ(rowText(grid(), 5), rowWith(1, "Nome: Ma"));
    EXPECT_EQ(rowText(grid(), 6), rowWith(1, "rio"));
    expectCursor(6, 4);
  }
}

TEST_F(StartedScreen, CursorCodesStopAtTheViewportEdges) {
  struct Case {
    std::uint8_t code;
    int row, column, expectedRow, expectedColumn;
  };
  // Right (28) and left (29) cross to the neighbouring row inside the viewport but stop at its
  // corners, and on row 43 they stay in that row. Left from a pending wrap counts from the last
  // cell drawn, so 81 goes to 79. Up and down keep the column, even 81.
  const Case cases[] = {
      {28, 5, 10, 5, 11},   {28, 5, 80, 6, 1},    {28, 42, 80, 42, 80}, {28, 43, 80, 43, 80}, {28, 43, 10, 43, 11},
      {28, 5, 81, 6, 1},    {28, 42, 81, 42, 81}, {29, 5, 10, 5, 9},    {29, 5, 1, 4, 80},    {29, 1, 1, 1, 1},
      {29, 43, 1, 43, 1},   {29, 5, 81, 5, 79},   {29, 5, 2, 5, 1},     {29, 1, 2, 1, 1},     {28, 5, 79, 5, 80},
      {30, 5, 10, 4, 10},   {30, 1, 10, 1, 10},   {30, 43, 10, 43, 10}, {31, 5, 10, 6, 10},   {31, 42, 10, 42, 10},
      {31, 43, 10, 43, 10}, {31, 5, 81, 6, 81},
  };
  for (const Case& c : cases) {
    startUp();
    placeCursor(c.row, c.column);
    // Taken after the cursor is placed, because reaching column 81 draws a '='.
    const CellGrid cells = grid();
    screen.writeChar(c.code);
    EXPECT_EQ(screen.state().cursorRow, c.expectedRow) << int{c.code} << " from " << c.row << "," << c.column;
    EXPECT_EQ(screen.state().cursorColumn, c.expectedColumn) << int{c.code} << " from " << c.row << "," << c.column;
    EXPECT_TRUE(sameCells(grid(), cells)) << int{c.code} << " from " << c.row << "," << c.column;
  }
}

// Inside a text that fits the row the cursor codes still act, the last of
// them (31) included, and Esc (27) is drawn.
TEST_F(StartedScreen, CursorCodesInsideAShortTextAct) {
  struct Case {
    std::uint8_t code;
    int row, column;  // where the "b" after the code lands
  };
  // The 'a' fills column 10 and leaves the cursor at 11. Code 28 skips to 12, 29 goes back to 10
  // so that 'b' replaces 'a', and 30 and 31 change the row and keep column 11.
  const Case cases[] = {{28, 5, 12}, {29, 5, 10}, {30, 4, 11}, {31, 6, 11}, {27, 5, 12}};
  for (const Case& c : cases) {
    startUp();
    screen.moveCursor(5, 10);
    std::string text = "a";
    text += static_cast<char>(c.code);
    text += 'b';
    screen.writeText(text);
    EXPECT_EQ(grid().at(c.row, c.column).character, 'b') << int{c.code};
    expectCursor(c.row, c.column + 1);
    EXPECT_EQ(grid().at(5, 11).character, c.code == 27 ? 27 : ' ') << int{c.code};  // a code acts, Esc is drawn
  }
}

// A short text made only of spaces and control codes still acts on them:
// none of its codes is stored as a glyph.
TEST_F(StartedScreen, ATextOfOnlySpacesAndActingCodesActs) {
  struct Case {
    std::string text;
    int row, column;  // the cursor afterwards, from row 5, column 10
    int bells;
  };
  // In the second case the first space moves from 10 to 11, code 28 to 12 and the last space to
  // 13. In the last case code 29 moves left to 9 and 31 goes down to row 6.
  const Case cases[] = {
      {"\t", 5, 17, 0},       {" \x1c ", 5, 13, 0}, {"\r", 6, 1, 0}, {"  \n", 6, 1, 0},
      {"\x1e\x1e", 3, 10, 0}, {" \a", 5, 11, 1},    {"\v", 1, 1, 0}, {"\x1d\x1f", 6, 9, 0},
  };
  for (const Case& c : cases) {
    startUp();
    // The display is shared by the cases, so its count has to start from zero in each.
    display.bellCount = 0;
    screen.moveCursor(5, 10);
    screen.writeText(c.text);
    const std::string name = ::testing::PrintToString(c.text);
    EXPECT_EQ(screen.state().cursorRow, c.row) << name;
    EXPECT_EQ(screen.state().cursorColumn, c.column) << name;
    EXPECT_EQ(display.bellCount, c.bells) << name;
    for (int row = 1; row <= 43; ++row) {
      EXPECT_EQ(rowText(grid(), row), repeated(80, ' ')) << name << " row " << row;
    }
  }
}

TEST_F(StartedScreen, BellShowsTheFrameFirstAndWritesNothing) {
  screen.writeText("A");
  display.events.clear();
  screen.writeChar(7);
  // The pending frame goes out before the bell, so the text written so far is visible when it
  // sounds.
  EXPECT_EQ(display.events, (std::vector<std::string>{"show", "bell"}));
  EXPECT_EQ(display.shown.at(1, 1).character, 'A');
  expectCursor(1, 2);
  EXPECT_EQ(rowText(grid(), 1), rowWith(1, "A"));
  EXPECT_FALSE(screen.changed());

  // With nothing new to show, only the bell.
  display.events.clear();
  screen.writeChar(7);
  EXPECT_EQ(display.events, (std::vector<std::string>{"bell"}));
}

// --- writeText, writeLine and tabToColumn -------------------------------------

TEST_F(StartedScreen, FitRuleEndsTheLineBeforeATextTooLongForTheRow) {
  struct Case {
    int startColumn;
    std::size_t length;
    int textRow, textColumn;  // where the text starts
    int cursorRow, cursorColumn;
  };
  // A text stays on the row when the start column minus 1 plus its length is at most 80. From 75,
  // ten characters make 84, so the line ends first; from 71 they make 80 and fit. At column 1
  // nothing is gained by a new line, so 100 characters start there and wrap to row 6, column 21.
  const Case cases[] = {
      {75, 10, 6, 1, 6, 11}, {71, 10, 5, 71, 5, 81}, {1, 80, 5, 1, 5, 81},  {81, 1, 6, 1, 6, 2},
      {2, 79, 5, 2, 5, 81},  {2, 80, 6, 1, 6, 81},   {1, 100, 5, 1, 6, 21}, {5, 256, 6, 1, 9, 17},
      {1, 256, 5, 1, 8, 17}, {40, 255, 6, 1, 9, 16},
  };
  for (const Case& c : cases) {
    startUp();
    placeCursor(5, c.startColumn);
    const std::string text = repeated(c.length, 't');
    screen.writeText(text);
    EXPECT_EQ(screen.state().cursorRow, c.cursorRow) << c.startColumn << "+" << c.length;
    EXPECT_EQ(screen.state().cursorColumn, c.cursorColumn) << c.startColumn << "+" << c.length;
    // Cells left from the text's start to column 80 number 81 minus that column. A longer text is
    // checked on its first row by that many characters.
    const std::size_t onFirstRow = std::min<std::size_t>(c.length, static_cast<std::size_t>(81 - c.textColumn));
    EXPECT_EQ(rowText(grid(), c.textRow).substr(static_cast<std::size_t>(c.textColumn - 1), onFirstRow),
              repeated(onFirstRow, 't'))
        << c.startColumn << "+" << c.length;
    // The first row must have stayed blank. Start column 81 is left out, because placing the
    // cursor there wrote a '=' into it.
    if (c.textRow == 6 && c.startColumn <= 80) {
      EXPECT_EQ(rowText(grid(), 5), repeated(80, ' ')) << c.startColumn << "+" << c.length;
    }
  }
}

TEST_F(StartedScreen, EmptyTextLeavesTheCursorEvenWithAWrapPending) {
  placeCursor(5, 81);
  screen.writeText("");
  expectCursor(5, 81);
  // Ending the line consumes the pending wrap, so an empty line leads to row 6 and not to row 7.
  screen.writeLine("");
  expectCursor(6, 1);
  screen.writeLine("");
  expectCursor(7, 1);
}

TEST_F(StartedScreen, TextWithDrawnControlGlyphsKeepsTheFitRule) {
  screen.moveCursor(5, 71);
  // The explicit length keeps the NUL inside the text. The literal is split before the "B" because
  // a hex escape takes in every hex digit that follows, and B is one.
  screen.writeText(
      std::string("A\x01\x08\x00"
                  "B",
                  5));
  EXPECT_EQ(rowText(grid(), 5).substr(70, 6), std::string("A\x01\x08\x00"
                                                          "B ",
                                                          6));
  expectCursor(5, 76);
  // Each drawn code counts as one character in the fit rule: 75 cells before the cursor plus 6
  // make 81, so the text starts on row 8.
  screen.moveCursor(7, 76);
  screen.writeText(
      std::string("A\x01\x08\x00"
                  "BC",
                  6));
  EXPECT_EQ(rowText(grid(), 8).substr(0, 6), std::string("A\x01\x08\x00"
                                                         "BC",
                                                         6));
}

TEST_F(StartedScreen, WriteLineWritesInTheTextAttributeAndEndsTheLine) {
  screen.setColour(4);
  screen.moveCursor(5, 1);
  screen.writeLine("    Nome: Mario");
  expectCursor(6, 1);
  // The 15 characters carry attribute 4. The line end does not touch the rest of the row, which
  // keeps attribute 0.
  EXPECT_EQ(rowAttributes(grid(), 5), repeated(15, '4') + repeated(65, '0'));
}

TEST_F(StartedScreen, TabToColumnDrawsSpacesOrEndsTheLineFirst) {
  struct Case {
    long target;
    int startColumn;
    int row, column;
    int spacesFrom;  // first cell the spaces cover on `row`
  };
  // Targets below 1 count as 1, and larger ones are reduced to 1-80 by (target - 1) % 80 + 1: 81
  // gives 1 and 90 gives 10. LONG_MAX gives 47 whether long has 32 or 64 bits. When the cursor is
  // already past the target, a pending wrap included, the line ends first and the spaces start at
  // column 1.
  const Case cases[] = {
      {50, 1, 5, 50, 1},  {50, 50, 5, 50, 50}, {50, 60, 6, 50, 1},     {0, 1, 5, 1, 1},
      {1, 1, 5, 1, 1},    {1, 10, 6, 1, 1},    {81, 1, 5, 1, 1},       {90, 1, 5, 10, 1},
      {50, 81, 6, 50, 1}, {-5, 1, 5, 1, 1},    {LONG_MIN, 3, 6, 1, 1}, {LONG_MAX, 1, 5, 47, 1},
      {2, 1, 5, 2, 1},    {2, 2, 5, 2, 2},     {2, 3, 6, 2, 1},        {3, 1, 5, 3, 1},
  };
  for (const Case& c : cases) {
    startUp();
    screen.setColour(9);
    placeCursor(5, c.startColumn);
    const CellGrid before = grid();
    screen.tabToColumn(c.target);
    EXPECT_EQ(screen.state().cursorRow, c.row) << c.target << " from " << c.startColumn;
    EXPECT_EQ(screen.state().cursorColumn, c.column) << c.target << " from " << c.startColumn;
    for (int column = c.spacesFrom; column < c.column; ++column) {
      EXPECT_EQ(grid().at(c.row, column), (Cell{' ', 0x09})) << c.target << " at " << column;
    }
    // The cursor was already on the target, so no space may have been drawn.
    if (c.spacesFrom == c.column && c.row == 5) {
      EXPECT_TRUE(sameCells(grid(), before)) << c.target << " from " << c.startColumn;
    }
  }
}

// --- present and restoreDisplay ------------------------------------------------

TEST_F(StartedScreen, PresentSendsAFrameOnlyWhenSomethingChanged) {
  // Start-up has changed the screen but sent nothing, so this first call sends a frame.
  screen.present();
  EXPECT_EQ(display.showCount, 1);
  EXPECT_FALSE(screen.changed());
  screen.present();
  // Moving the hidden cursor changes nothing visible, so no frame is due for it.
  screen.moveCursor(5, 1);
  EXPECT_EQ(display.showCount, 1);

  screen.writeChar('x');
  EXPECT_TRUE(screen.changed());
  screen.present();
  EXPECT_EQ(display.showCount, 2);
  EXPECT_EQ(display.shown.at(5, 1).character, 'x');

  // A display that asks for a repaint gets a frame although no cell has changed.
  display.repaintNeeded = true;
  screen.present();
  EXPECT_EQ(display.showCount, 3);
}

TEST_F(TextScreenTest, RestoreDisplayDoesNothingWhenTheScreenWasNotUsed) {
  screen.restoreDisplay();
  EXPECT_EQ(display.giveBackCount, 0);
  EXPECT_EQ(describe(screen.state()),
            "mode 0, 80x25, view 1-24, cursor 1,1, colours 7/0, attributes 7/7, cursor shown, pages 0/0");
}

TEST_F(StartedScreen, RestoreDisplayGivesBackTheStartModeOnceEvenIfCalledTwice) {
  screen.setColour(12);
  screen.moveCursor(20, 5);
  screen.writeText("form");
  // The screen has been through a mode change, so its cells are not kept: the start mode comes
  // back blank, with the cursor home and visible.
  screen.restoreDisplay();
  EXPECT_EQ(display.giveBackCount, 1);
  const ScreenState& s = screen.state();
  EXPECT_EQ(s.mode, 0);
  EXPECT_EQ(s.columns, 80);
  EXPECT_EQ(s.rows, 25);
  EXPECT_EQ(s.viewBottom, 24);
  expectCursor(1, 1);
  EXPECT_TRUE(s.cursorVisible);
  for (int row = 1; row <= 25; ++row) {
    EXPECT_EQ(rowText(grid(), row), repeated(80, ' '));
    EXPECT_EQ(rowAttributes(grid(), row), repeated(80, '7'));  // the text mode's own blank
  }
  const std::string afterFirst = describe(screen.state());
  // The first call already gave the screen back. A second must neither do so again nor disturb the
  // restored state.
  screen.restoreDisplay();
  EXPECT_EQ(display.giveBackCount, 1);
  EXPECT_EQ(describe(screen.state()), afterFirst);
}

TEST_F(TextScreenTest, RestoreDisplayKeepsAnUnchangedModeAndShowsTheCursor) {
  screen.moveCursor(3, 1);
  screen.writeText("kept");
  EXPECT_FALSE(screen.state().cursorVisible);
  // Writing took the screen into use without changing mode or size. The display is still given
  // back once, but with no start mode to restore the text remains.
  screen.restoreDisplay();
  EXPECT_TRUE(screen.state().cursorVisible);
  EXPECT_EQ(rowText(grid(), 3), rowWith(1, "kept"));
  EXPECT_EQ(display.giveBackCount, 1);
}

}  // namespace
}  // namespace pesalibra
