// The display on the console wine makes of a pseudo-terminal (in-console):
// what the program's own buffer holds after a frame, read back with
// ReadConsoleOutputW from the buffer that is active; that only changed
// cells are written; and that the user's buffer comes back as it was.

#include <gtest/gtest.h>

#include <string>

#include "platform/display.h"
#include "platform/windows/console_display.h"
#include "platform/windows/console_session.h"

namespace pesalibra {
namespace {

// The buffer active now (CONOUT$ names it), closed when done.
class ActiveBuffer {
 public:
  ActiveBuffer()
      : handle_(CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                            OPEN_EXISTING, 0, nullptr)) {}
  ~ActiveBuffer() {
    if (handle_ != INVALID_HANDLE_VALUE) CloseHandle(handle_);
  }
  ActiveBuffer(const ActiveBuffer&) = delete;
  ActiveBuffer& operator=(const ActiveBuffer&) = delete;
  [[nodiscard]] HANDLE handle() const { return handle_; }

  // The cell at row, column (from 1).
  [[nodiscard]] CHAR_INFO cell(int row, int column) const {
    CHAR_INFO out{};
    SMALL_RECT area{static_cast<SHORT>(column - 1), static_cast<SHORT>(row - 1), static_cast<SHORT>(column - 1),
                    static_cast<SHORT>(row - 1)};
    ReadConsoleOutputW(handle_, &out, COORD{1, 1}, COORD{0, 0}, &area);
    return out;
  }
  void put(int row, int column, wchar_t character) const {
    DWORD written = 0;
    WriteConsoleOutputCharacterW(handle_, &character, 1,
                                 COORD{static_cast<SHORT>(column - 1), static_cast<SHORT>(row - 1)}, &written);
  }
  [[nodiscard]] std::wstring text(int row, int column, int length) const {
    std::wstring out(static_cast<std::size_t>(length), L'\0');
    DWORD read = 0;
    ReadConsoleOutputCharacterW(handle_, out.data(), static_cast<DWORD>(length),
                                COORD{static_cast<SHORT>(column - 1), static_cast<SHORT>(row - 1)}, &read);
    return out;
  }

 private:
  HANDLE handle_;
};

CellGrid formSizedGrid() {
  CellGrid grid;
  grid.columns = 80;
  grid.rows = 43;
  grid.cells.fill(Cell{' ', 0x00});
  return grid;
}

class ConsoleDisplayTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!session_.hasOutput()) GTEST_SKIP() << "no console: run under tests/platform/windows/in-console";
  }
  ConsoleSession session_;
  ConsoleDisplay display_{session_};
};

TEST_F(ConsoleDisplayTest, CellsAreTheGlyphsOfTheirBytesInTheirAttributes) {
  display_.takeOver();
  ASSERT_TRUE(display_.canShowText(80, 43));
  CellGrid grid = formSizedGrid();
  grid.at(1, 1) = {0xC9, 0x0C};  // a double-line corner, light red
  grid.at(1, 2) = {'A', 0x1E};   // yellow on blue
  grid.at(1, 3) = {0x00, 0x07};  // NUL shows blank
  grid.at(1, 4) = {0xDB, 0x8F};  // a full block, bright white, blinking
  grid.at(43, 80) = {0x85, 0x04};
  display_.show(grid);

  const ActiveBuffer active;
  const struct {
    int row, column;
    wchar_t glyph;
    WORD attribute;
  } expected[] = {{1, 1, L'\u2554', 0x0C}, {1, 2, L'A', 0x1E},        {1, 3, L' ', 0x07},
                  {1, 4, L'\u2588', 0x0F}, {43, 80, L'\u00E0', 0x04}, {20, 40, L' ', 0x00}};
  for (const auto& e : expected) {
    const CHAR_INFO cell = active.cell(e.row, e.column);
    EXPECT_EQ(cell.Char.UnicodeChar, e.glyph) << "row " << e.row << " column " << e.column;
    EXPECT_EQ(cell.Attributes, e.attribute) << "row " << e.row << " column " << e.column;
  }
  CONSOLE_CURSOR_INFO cursor{};
  ASSERT_TRUE(GetConsoleCursorInfo(active.handle(), &cursor));
  EXPECT_FALSE(cursor.bVisible) << "the cursor is hidden while the form is shown";
}

TEST_F(ConsoleDisplayTest, OnlyTheChangedCellsAreWrittenUntilTheConsoleChangesSize) {
  display_.takeOver();
  ASSERT_TRUE(display_.canShowText(80, 43));
  CellGrid grid = formSizedGrid();
  display_.show(grid);
  EXPECT_FALSE(display_.needsRepaint());
  const ActiveBuffer active;
  // A mark the display does not know of, in a cell that does not change.
  active.put(10, 10, L'#');
  grid.at(3, 5) = {'x', 0x09};
  display_.show(grid);
  EXPECT_EQ(active.cell(3, 5).Char.UnicodeChar, L'x');
  EXPECT_EQ(active.cell(3, 5).Attributes, 0x09);
  EXPECT_EQ(active.cell(10, 10).Char.UnicodeChar, L'#') << "an unchanged cell was written";
  // A new size of the buffer: everything is drawn again.
  session_.noteResize();
  EXPECT_TRUE(display_.needsRepaint());
  display_.show(grid);
  EXPECT_EQ(active.cell(10, 10).Char.UnicodeChar, L' ');
  EXPECT_EQ(active.cell(3, 5).Char.UnicodeChar, L'x');
}

// The console cuts the program's buffer to a smaller window (as a window
// shrunk does) and reports it with no event: the next frame, with no cell
// changed, makes the buffer the grid's size again and draws it all.
TEST_F(ConsoleDisplayTest, ABufferCutSmallerIsGrownBackAndDrawnAgain) {
  const struct { int columns, rows; } cuts[] = {{80, 30}, {70, 30}, {80, 42}};
  for (const auto& cut : cuts) {
    const std::string name = std::to_string(cut.columns) + " x " + std::to_string(cut.rows);
    ConsoleSession session;
    ConsoleDisplay display{session};
    display.takeOver();
    ASSERT_TRUE(display.canShowText(80, 43)) << name;
    CellGrid grid = formSizedGrid();
    grid.at(43, 80) = {'z', 0x0C};
    grid.at(30, 75) = {'y', 0x0A};
    grid.at(1, 1) = {'a', 0x09};
    display.show(grid);
    const ActiveBuffer active;
    const SMALL_RECT window{0, 0, static_cast<SHORT>(cut.columns - 1), static_cast<SHORT>(cut.rows - 1)};
    ASSERT_TRUE(SetConsoleWindowInfo(active.handle(), TRUE, &window)) << name;
    ASSERT_TRUE(SetConsoleScreenBufferSize(active.handle(),
                                           COORD{static_cast<SHORT>(cut.columns), static_cast<SHORT>(cut.rows)}))
        << name;
    display.show(grid);
    CONSOLE_SCREEN_BUFFER_INFO info{};
    ASSERT_TRUE(GetConsoleScreenBufferInfo(active.handle(), &info)) << name;
    EXPECT_EQ(info.dwSize.X, 80) << name;
    EXPECT_EQ(info.dwSize.Y, 43) << name;
    EXPECT_EQ(info.srWindow.Top, 0) << name;
    EXPECT_EQ(info.srWindow.Bottom, 42) << name;
    EXPECT_EQ(info.srWindow.Right, 79) << name;
    EXPECT_EQ(active.cell(43, 80).Char.UnicodeChar, L'z') << name;
    EXPECT_EQ(active.cell(43, 80).Attributes, 0x0C) << name;
    EXPECT_EQ(active.cell(30, 75).Char.UnicodeChar, L'y') << name;
    EXPECT_EQ(active.cell(1, 1).Char.UnicodeChar, L'a') << name;
    display.giveBack();
  }
}

TEST_F(ConsoleDisplayTest, GivingBackMakesTheUsersBufferActiveAsItWas) {
  CONSOLE_CURSOR_INFO before{};
  {
    const ActiveBuffer user;
    for (int i = 0; i < 6; ++i) user.put(2, 1 + i, L"before"[i]);
    ASSERT_TRUE(GetConsoleCursorInfo(user.handle(), &before));
  }
  display_.takeOver();
  ASSERT_TRUE(display_.canShowText(80, 43));
  CellGrid grid = formSizedGrid();
  grid.at(2, 1) = {'F', 0x07};
  display_.show(grid);
  {
    const ActiveBuffer shown;
    EXPECT_EQ(shown.text(2, 1, 6), L"F     ") << "the program's buffer is the one shown";
  }
  display_.giveBack();
  display_.giveBack();  // twice changes nothing
  const ActiveBuffer user;
  EXPECT_EQ(user.text(2, 1, 6), L"before");
  CONSOLE_CURSOR_INFO after{};
  ASSERT_TRUE(GetConsoleCursorInfo(user.handle(), &after));
  EXPECT_EQ(after.bVisible, before.bVisible);
  EXPECT_EQ(after.dwSize, before.dwSize);
  // Nothing is drawn once given back.
  grid.at(2, 1) = {'G', 0x07};
  display_.show(grid);
  EXPECT_EQ(user.text(2, 1, 6), L"before");
}

TEST_F(ConsoleDisplayTest, AWindowThatCannotGrowIsTooSmall) {
  display_.takeOver();
  const auto largest = session_.largestWindow();
  ASSERT_TRUE(largest);
  EXPECT_FALSE(display_.canShowText(largest->columns + 1, 43));
  ASSERT_TRUE(session_.tooSmall());
  EXPECT_EQ(session_.tooSmall()->neededColumns, largest->columns + 1);
  EXPECT_EQ(session_.tooSmall()->neededRows, 43);
}

}  // namespace
}  // namespace pesalibra
