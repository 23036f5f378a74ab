#include "platform/ecma48/renderer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "base/cp437.h"
#include "support/code_page_437.h"
#include "support/form_grid.h"
#include "support/hex.h"
#include "support/terminal_model.h"

namespace pesalibra {
namespace {

// ---------------------------------------------------------------------------
// Helpers: UTF-8, readable escapes, grids.

using testing::blankGrid;
using testing::cp437;
using testing::formScreen;
using testing::put;

// ESC shown as ^[ so golden frames read like the sequences they are.
std::string readable(std::string_view frame) {
  std::string text;
  for (const char c : frame) {
    if (c == '\x1b') {
      text += "^[";
    } else {
      text += c;
    }
  }
  return text;
}

std::string frame(Renderer& renderer, const CellGrid& grid) {
  std::string out;
  renderer.render(grid, out);
  return out;
}

// ---------------------------------------------------------------------------
// A virtual terminal: the shared terminal model read through its strict
// front end for frames, which accepts exactly the subset the renderer may
// emit. Anything else (another control byte, DEL, a C1 character, an unknown
// sequence, a move outside the window) is a failure.

class VirtualTerminal {
 public:
  VirtualTerminal(int columns, int rows) : stream_(columns, rows, testing::TerminalByteStream::Subset::frame) {
    for (int r = 1; r <= rows; ++r) {
      for (int c = 1; c <= columns; ++c) stream_.model().at(r, c) = leftover;
    }
  }

  // Arbitrary leftover contents, rendition and cursor, as after another
  // program or a resume.
  void scramble(std::mt19937& random) { stream_.model().scramble(random); }

  // A new window size: what fits stays, new cells hold leftovers.
  void resize(int columns, int rows) { stream_.model().resize(columns, rows, leftover); }

  ::testing::AssertionResult feed(std::string_view bytes) {
    if (stream_.feed(bytes)) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << stream_.error();
  }

  // Whether the window shows the grid: each cell's glyph, and its colours and
  // blink where they are visible; black blanks outside the grid.
  ::testing::AssertionResult shows(const CellGrid& grid) const {
    const testing::TerminalModel& model = stream_.model();
    std::ostringstream errors;
    int count = 0;
    for (int r = 1; r <= model.rows(); ++r) {
      for (int c = 1; c <= model.columns(); ++c) {
        const bool inside = r <= grid.rows && c <= grid.columns;
        const Cell want = inside ? grid.at(r, c) : Cell{' ', 0x00};
        const testing::TerminalCell& got = model.at(r, c);
        const char32_t glyph = testing::referenceGlyph(want.character);
        const bool ok = got.glyph == glyph && !got.underline && !got.bold &&
                        got.background == ((want.attribute >> 4) & 7) && got.blink == ((want.attribute & 0x80) != 0) &&
                        (glyph == U' ' || got.foreground == (want.attribute & 0x0F));
        if (!ok && count++ < 5) {
          errors << " (" << r << "," << c << ") wants " << int{want.character} << "/" << int{want.attribute}
                 << ", shows " << testing::codePointName(got.glyph) << " fg " << got.foreground << " bg "
                 << got.background << " blink " << got.blink << " underline " << got.underline << ";";
        }
      }
    }
    if (count == 0) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << count << " cells differ:" << errors.str();
  }

 private:
  // What a window holds where nothing was drawn yet.
  static constexpr testing::TerminalCell leftover{U'#', 6, 4, true, true, true};

  testing::TerminalByteStream stream_;
};

// ---------------------------------------------------------------------------
// The first frame.

TEST(RendererFirstFrame, ResetsClearsAndDrawsOnlyWhatIsNotBlank) {
  Renderer renderer;
  EXPECT_EQ(readable(frame(renderer, blankGrid(80, 43))), "^[[0;40m^[[H^[[J");

  Renderer other;
  CellGrid grid = blankGrid(80, 43, 0x07);
  put(grid, 1, 2, "Hi", 0x0C);
  put(grid, 3, 1, "x", 0x0C);
  EXPECT_EQ(readable(frame(other, grid)), "^[[0;91;40m^[[H^[[J Hi^[[3Hx");
}

TEST(RendererFirstFrame, FormScreenStartsWithTheResetAndFitsItsBudget) {
  Renderer renderer;
  const std::string out = frame(renderer, formScreen());
  EXPECT_EQ(readable(out.substr(0, 18)), "^[[0;37;40m^[[H^[[J *");
  EXPECT_LE(out.size(), 2190U);
  VirtualTerminal vt(80, 43);
  ASSERT_TRUE(vt.feed(out));
  EXPECT_TRUE(vt.shows(formScreen()));
}

TEST(RendererFirstFrame, IsRightWhateverTheTerminalShowedBefore) {
  std::mt19937 random(7);
  VirtualTerminal vt(80, 43);
  vt.scramble(random);
  Renderer renderer;
  ASSERT_TRUE(vt.feed(frame(renderer, formScreen())));
  EXPECT_TRUE(vt.shows(formScreen()));
}

TEST(RendererFirstFrame, InvalidateRepaintsEverythingAsAtStart) {
  Renderer fresh;
  CellGrid grid = formScreen();
  put(grid, 6, 11, "MARIA", 0x09);
  const std::string start = frame(fresh, grid);

  Renderer renderer;
  frame(renderer, formScreen());
  frame(renderer, grid);
  EXPECT_FALSE(renderer.invalidated());
  renderer.invalidate();
  EXPECT_TRUE(renderer.invalidated());
  EXPECT_EQ(readable(frame(renderer, grid)), readable(start));
  EXPECT_FALSE(renderer.invalidated());
}

TEST(RendererFirstFrame, AWindowSizeChangeRepaints) {
  Renderer renderer;
  frame(renderer, formScreen());
  renderer.setWindowSize(80, 43);
  EXPECT_EQ(frame(renderer, formScreen()), "");
  renderer.setWindowSize(100, 50);
  EXPECT_TRUE(renderer.invalidated());
  EXPECT_EQ(readable(frame(renderer, formScreen()).substr(0, 16)), "^[[0;37;40m^[[H^[[J");
}

// ---------------------------------------------------------------------------
// Changes after a full paint. After the form screen the cursor stands at
// (41, 77) and light grey (37 on 40) is in force.

class RendererChange : public ::testing::Test {
 protected:
  void SetUp() override {
    grid_ = formScreen();
    frame(renderer_, grid_);
  }
  std::string next() { return readable(frame(renderer_, grid_)); }

  Renderer renderer_;
  CellGrid grid_;
};

TEST_F(RendererChange, UnchangedGridRendersNothing) {
  EXPECT_EQ(next(), "");
  // Visible sameness, not byte sameness: a space's foreground and byte 0
  // against byte 32 show nothing new.
  grid_.at(1, 1) = Cell{' ', 0x0C};
  grid_.at(1, 3) = Cell{0, 0x07};
  EXPECT_EQ(next(), "");
}

TEST_F(RendererChange, OneCellThenTheNextNeedsNoMoveOrColour) {
  grid_.at(6, 11) = Cell{'M', 0x09};
  EXPECT_EQ(next(), "^[[94m^[[6;11HM");
  grid_.at(6, 12) = Cell{'A', 0x09};
  EXPECT_EQ(next(), "A");
  EXPECT_EQ(next(), "");
}

TEST_F(RendererChange, RecolouredLinesSendOnlyTheirGlyphs) {
  put(grid_, 6, 1, "    Nome:                 ", 0x04);
  put(grid_, 8, 1, " Cognome:                 ", 0x09);
  EXPECT_EQ(next(), "^[[31m^[[6;5HNome:^[[94m^[[8;2HCognome:");
}

TEST_F(RendererChange, MovedBlockIsOneRunAndASpaceNeedsNoColour) {
  put(grid_, 6, 1, "     Nome:", 0x09);
  EXPECT_EQ(next(), "^[[6;5H ^[[94mNome:");
}

TEST_F(RendererChange, SpaceOverAGlyph) {
  grid_.at(2, 56) = Cell{' ', 0x07};
  EXPECT_EQ(next(), "^[[2;56H ");
}

TEST_F(RendererChange, BlinkOnAndOff) {
  grid_.at(1, 2) = Cell{'*', 0x87};
  EXPECT_EQ(next(), "^[[5m^[[;2H*");
  grid_.at(1, 2) = Cell{'*', 0x07};
  EXPECT_EQ(next(), "^[[25m^[[D*");
  // A blinking blank differs from a still one; a reset is shorter when the
  // foreground changes as well.
  grid_.at(1, 1) = Cell{' ', 0x80};
  EXPECT_EQ(next(), "^[[5m^[[H ");
  grid_.at(1, 4) = Cell{'P', 0x19};
  EXPECT_EQ(next(), "^[[0;94;44m^[[2CP");
}

TEST_F(RendererChange, ShortGapsAreResentLongOnesSkipped) {
  grid_.at(6, 5) = Cell{'n', 0x09};
  grid_.at(6, 9) = Cell{';', 0x09};
  EXPECT_EQ(next(), "^[[94m^[[6;5Hnome;");
  grid_.at(1, 2) = Cell{'#', 0x07};
  grid_.at(1, 14) = Cell{'#', 0x07};
  EXPECT_EQ(next(), "^[[37m^[[;2H#^[[11C#");
}

TEST_F(RendererChange, ShrinkingTheGridErasesBelow) {
  grid_.rows = 25;
  EXPECT_EQ(next(), "^[[26;61H^[[J");
  grid_.rows = 43;
  VirtualTerminal vt(80, 43);
  Renderer renderer;
  ASSERT_TRUE(vt.feed(frame(renderer, formScreen())));
  CellGrid small = formScreen();
  small.rows = 25;
  ASSERT_TRUE(vt.feed(frame(renderer, small)));
  EXPECT_TRUE(vt.shows(small));
}

TEST_F(RendererChange, ClearedLineIsErasedToItsEnd) {
  put(grid_, 1, 1, std::string(14, ' '), 0x07);
  EXPECT_EQ(next(), "^[[;2H^[[K");
}

// Erasing costs three bytes: two blanks are cheaper drawn, three erased.
TEST_F(RendererChange, TwoBlanksAreDrawnAndThreeErased) {
  put(grid_, 43, 78, "abc", 0x07);
  EXPECT_EQ(next(), "^[[2B abc");  // from (41, 77): down two, a blank is cheaper than a move
  put(grid_, 43, 79, "  ", 0x07);
  EXPECT_EQ(next(), "^[[D  ");
  put(grid_, 43, 78, "xyz", 0x07);
  EXPECT_EQ(next(), "^[[2Dxyz");
  put(grid_, 43, 78, "   ", 0x07);
  EXPECT_EQ(next(), "^[[2D^[[J");  // the last row: erase to the end of the screen
}

TEST_F(RendererChange, TypicalKeyStaysCheap) {
  put(grid_, 14, 1, "    Peso:  72.0 Kg", 0x04);
  put(grid_, 18, 1, " Ind. Massa:  28.13 Kg/mq", 0x0C);
  put(grid_, 20, 1, "Indicazioni: Obesit\x85 cronica", 0x0C);
  EXPECT_LE(frame(renderer_, grid_).size(), 70U);
}

// A row wanting only blanks from its first column on is one erase, not a
// blank and then an erase; the last of the rows is erased to the bottom.
TEST(RendererErase, ARowClearedFromItsFirstColumnIsOneErase) {
  Renderer renderer;
  CellGrid grid = blankGrid(80, 43);
  put(grid, 5, 1, "wxyz", 0x07);
  put(grid, 7, 1, "wxyz", 0x07);
  frame(renderer, grid);  // leaves the cursor at (7, 5)
  put(grid, 5, 1, "    ", 0x07);
  EXPECT_EQ(readable(frame(renderer, grid)), "^[[5H^[[K");
  put(grid, 7, 1, "    ", 0x07);
  EXPECT_EQ(readable(frame(renderer, grid)), "^[[7H^[[J");
}

// Grid rows below a smaller window are not drawn, so they do not keep the
// window's own blank bottom rows from one erase to the end of the screen.
TEST(RendererErase, GridRowsBelowTheWindowDoNotStopTheEraseToTheBottom) {
  Renderer renderer;
  renderer.setWindowSize(80, 20);
  CellGrid grid = blankGrid(80, 43);
  put(grid, 10, 1, "abcd", 0x07);
  put(grid, 11, 1, "abcd", 0x07);
  put(grid, 21, 1, "below the window", 0x07);
  frame(renderer, grid);  // leaves the cursor at (11, 5)
  put(grid, 10, 1, "    ", 0x07);
  put(grid, 11, 1, "    ", 0x07);
  EXPECT_EQ(readable(frame(renderer, grid)), "^[[10H^[[J");
}

// A row whose only glyph stands in the window's last column is not blank: an
// erase to the bottom above it would wipe that glyph.
TEST(RendererErase, AGlyphInTheLastColumnBelowSurvivesAClearedRow) {
  static constexpr int windows[][2] = {{80, 43}, {60, 20}};
  for (const auto& window : windows) {
    const int columns = window[0];
    const int rows = window[1];
    SCOPED_TRACE(columns);
    Renderer renderer;
    renderer.setWindowSize(columns, rows);
    VirtualTerminal vt(columns, rows);
    CellGrid grid = blankGrid(80, 43);
    put(grid, 10, 1, "abcd", 0x07);
    put(grid, rows, columns, "X", 0x0E);
    ASSERT_TRUE(vt.feed(frame(renderer, grid)));
    put(grid, 10, 1, "    ", 0x07);
    ASSERT_TRUE(vt.feed(frame(renderer, grid)));
    EXPECT_TRUE(vt.shows(grid));
    EXPECT_EQ(readable(frame(renderer, grid)), "");
  }
}

// ---------------------------------------------------------------------------
// Byte safety and the window.

TEST(RendererOutput, EveryCodeInEveryAttributeBecomesAGlyph) {
  // All 256 codes, each in four attributes, spread over the screen; the
  // strict terminal rejects any byte that is not a glyph or our own CSI.
  Renderer renderer;
  VirtualTerminal vt(80, 43);
  CellGrid grid = blankGrid(80, 43);
  for (int i = 0; i < 1024; ++i) {
    grid.at(1 + i / 80, 1 + i % 80) = Cell{static_cast<std::uint8_t>(i % 256), static_cast<std::uint8_t>(i * 37)};
  }
  ASSERT_TRUE(vt.feed(frame(renderer, grid)));
  EXPECT_TRUE(vt.shows(grid));
}

TEST(RendererOutput, CellsOutsideASmallWindowAreNotDrawn) {
  Renderer renderer;
  renderer.setWindowSize(60, 20);
  VirtualTerminal vt(60, 20);
  ASSERT_TRUE(vt.feed(frame(renderer, formScreen())));  // a move beyond the window fails here
  EXPECT_TRUE(vt.shows(formScreen()));
  // Writing in the last column leaves the cursor there.
  CellGrid grid = formScreen();
  put(grid, 3, 59, "ab", 0x07);
  put(grid, 4, 60, "c", 0x07);
  ASSERT_TRUE(vt.feed(frame(renderer, grid)));
  EXPECT_TRUE(vt.shows(grid));
}

TEST(RendererOutput, AWindowLargerThanTheGridStaysBlankBeyondIt) {
  Renderer renderer;
  renderer.setWindowSize(100, 60);
  VirtualTerminal vt(100, 60);
  std::mt19937 random(3);
  vt.scramble(random);
  CellGrid grid = formScreen();
  grid.rows = 30;
  ASSERT_TRUE(vt.feed(frame(renderer, grid)));
  EXPECT_TRUE(vt.shows(grid));
}

// A grid of no rows (or no columns) has no cell inside the window: the window
// shows blanks on black only, whatever the grid's cells hold.
TEST(RendererOutput, AGridWithNoRowsOrNoColumnsShowsOnlyBlanks) {
  struct Size {
    int columns;
    int rows;
  };
  static constexpr Size sizes[] = {{80, 0}, {80, -1}, {0, 43}};
  for (const Size size : sizes) {
    SCOPED_TRACE(::testing::Message() << size.columns << " x " << size.rows);
    CellGrid grid = formScreen();
    put(grid, 1, 1, "abc", 0x1F);
    grid.columns = size.columns;
    grid.rows = size.rows;
    Renderer fresh;
    EXPECT_EQ(readable(frame(fresh, grid)), "^[[0;40m^[[H^[[J");

    Renderer renderer;
    VirtualTerminal vt(80, 43);
    ASSERT_TRUE(vt.feed(frame(renderer, formScreen())));
    ASSERT_TRUE(vt.feed(frame(renderer, grid)));
    EXPECT_TRUE(vt.shows(grid));
  }
}

// ---------------------------------------------------------------------------
// Random sequences of changes, each frame checked on the virtual terminal.

class RandomScreens {
 public:
  explicit RandomScreens(unsigned seed) : random_(seed) {}

  unsigned below(unsigned n) { return static_cast<unsigned>(random_() % n); }
  std::mt19937& engine() { return random_; }

  std::uint8_t attribute() {
    static constexpr std::uint8_t usual[] = {0x00, 0x07, 0x04, 0x09, 0x0C, 0x0F, 0x80, 0x87, 0x1E, 0x70};
    return below(3) == 0 ? static_cast<std::uint8_t>(below(256)) : usual[below(std::size(usual))];
  }
  std::uint8_t character() {
    static constexpr std::uint8_t usual[] = {' ', ' ', ' ', 0, 'a', 'Z', '7', 0xBA, 0xCD, 0xDB, 0x85, 0xFF, 0x1B};
    return below(3) == 0 ? static_cast<std::uint8_t>(below(256)) : usual[below(std::size(usual))];
  }

  void change(CellGrid& grid) {
    const int row = 1 + static_cast<int>(below(static_cast<unsigned>(grid.rows)));
    const int column = 1 + static_cast<int>(below(static_cast<unsigned>(grid.columns)));
    switch (below(8)) {
      case 0:  // scattered cells
        for (unsigned n = 1 + below(12); n > 0; --n) {
          grid.at(1 + static_cast<int>(below(static_cast<unsigned>(grid.rows))),
                  1 + static_cast<int>(below(static_cast<unsigned>(grid.columns)))) = Cell{character(), attribute()};
        }
        break;
      case 1: {  // a written line
        const std::uint8_t a = attribute();
        for (int c = column; c <= std::min(grid.columns, column + static_cast<int>(below(40))); ++c) {
          grid.at(row, c) = Cell{character(), a};
        }
        break;
      }
      case 2: {  // a recoloured run
        const std::uint8_t a = attribute();
        for (int c = column; c <= std::min(grid.columns, column + static_cast<int>(below(30))); ++c) {
          grid.at(row, c).attribute = a;
        }
        break;
      }
      case 3:  // a run moved right by one
        for (int c = std::min(grid.columns, column + static_cast<int>(below(20))); c > column; --c) {
          grid.at(row, c) = grid.at(row, c - 1);
        }
        break;
      case 4: {  // rows blanked, as by a clear or a scroll
        const std::uint8_t a = below(2) == 0 ? 0x00 : attribute();
        for (int r = row; r <= std::min(grid.rows, row + static_cast<int>(below(20))); ++r) {
          for (int c = below(2) == 0 ? 1 : column; c <= grid.columns; ++c) grid.at(r, c) = Cell{' ', a};
        }
        break;
      }
      case 5: {  // a new size
        static constexpr int rows[] = {25, 30, 43, 60};
        grid.rows = rows[below(4)];
        grid.columns = below(4) == 0 ? 40 : 80;
        break;
      }
      default:  // a few digits, as a keystroke does
        for (int c = column; c <= std::min(grid.columns, column + 3); ++c) {
          grid.at(row, c) = Cell{static_cast<std::uint8_t>('0' + below(10)), grid.at(row, c).attribute};
        }
        break;
    }
  }

 private:
  std::mt19937 random_;
};

TEST(RendererRandom, VirtualTerminalAlwaysShowsTheGrid) {
  static constexpr int windows[][2] = {{80, 43}, {80, 43}, {80, 24}, {100, 50}, {60, 30}, {80, 60}, {81, 44}};
  for (unsigned seed = 1; seed <= 16; ++seed) {
    SCOPED_TRACE(seed);
    RandomScreens screens(seed);
    CellGrid grid = seed % 2 == 0 ? formScreen() : blankGrid(80, 43, 0x07);
    VirtualTerminal vt(80, 43);
    vt.scramble(screens.engine());
    Renderer renderer;
    std::string out;
    for (int step = 0; step < 200; ++step) {
      SCOPED_TRACE(step);
      for (unsigned n = 1 + screens.below(3); n > 0; --n) screens.change(grid);
      const unsigned event = screens.below(40);
      if (event == 0) {  // resume: the terminal holds anything
        renderer.invalidate();
        vt.scramble(screens.engine());
      } else if (event == 1) {
        const auto& size = windows[screens.below(std::size(windows))];
        renderer.setWindowSize(size[0], size[1]);
        vt.resize(size[0], size[1]);
      }
      out.clear();
      renderer.render(grid, out);
      ASSERT_TRUE(vt.feed(out));
      ASSERT_TRUE(vt.shows(grid));
      out.clear();
      renderer.render(grid, out);
      ASSERT_EQ(readable(out), "");
    }
  }
}

// Grids that shrink and grow inside windows larger than them: what a smaller
// grid leaves uncovered must become blank, and what a larger one uncovers
// must be drawn. Many short runs, so a fault that needs a particular order of
// sizes is met within a few hundred frames.
TEST(RendererRandom, GridsShrinkingAndGrowingInsideLargerWindowsLeaveNoStaleCell) {
  static constexpr int windows[][2] = {{80, 43}, {80, 60}, {100, 50}, {81, 44}, {120, 60}, {80, 25}};
  static constexpr int gridRows[] = {25, 30, 43, 50, 60};
  for (unsigned seed = 1; seed <= 400; ++seed) {
    SCOPED_TRACE(seed);
    RandomScreens screens(seed);
    const auto& window = windows[screens.below(std::size(windows))];
    CellGrid grid = screens.below(2) == 0 ? formScreen() : blankGrid(80, 43, 0x07);
    VirtualTerminal vt(window[0], window[1]);
    vt.scramble(screens.engine());
    Renderer renderer;
    renderer.setWindowSize(window[0], window[1]);
    std::string out;
    for (int step = 0; step < 24; ++step) {
      SCOPED_TRACE(step);
      if (screens.below(3) == 0) {
        grid.rows = gridRows[screens.below(std::size(gridRows))];
        grid.columns = screens.below(3) == 0 ? 40 : 80;
      }
      for (unsigned n = screens.below(3); n > 0; --n) screens.change(grid);
      if (screens.below(12) == 0) {
        const auto& size = windows[screens.below(std::size(windows))];
        renderer.setWindowSize(size[0], size[1]);
        vt.resize(size[0], size[1]);
      }
      out.clear();
      renderer.render(grid, out);
      ASSERT_TRUE(vt.feed(out));
      ASSERT_TRUE(vt.shows(grid));
    }
  }
}

}  // namespace
}  // namespace pesalibra
