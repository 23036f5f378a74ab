// Whole-screen golden tests: the static screen and the form block compared
// cell by cell, characters and attributes, after scripted key sequences.

#include "form/screen_layout.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "console/text_screen.h"
#include "form/form_harness.h"
#include "format/run_time_error.h"
#include "support/memory_platform.h"

namespace pesalibra {
namespace {

using testing::character;
using testing::down;
using testing::ExpectedGrid;
using testing::FormRun;
using testing::keys;
using testing::sameScreen;
using testing::typed;
using testing::up;

std::string cells(std::size_t count, char attribute) { return std::string(1, attribute) + "*" + std::to_string(count); }
std::string spaces(std::size_t count) { return std::string(count, ' '); }

// The title and the scale picture in light grey; columns 1-49 of the picture
// rows are the spaces of the tab, in light grey too; everything else blank.
ExpectedGrid staticScreen() {
  std::vector<std::string> picture{
      "      ╔══════════════╗", "      ║ ┌──────────┬┐║", "      ║ │██ ███ ███││║", "      ║ │ █ █ █ █ █││║",
      "      ║ │ █ ███ ███││║", "      ║ └──────────┴┘║", "      ╚════╗   ╔╦════╝",
  };
  picture.insert(picture.end(), 21, "           ║   ║║");
  const std::vector<std::string> bottom{
      "        ╔══╝   ╚╩═╦╗",        "       ╔╝         ╚╬╗",       "      ╔╝           ╚╬╗",
      "     ╔╝             ╚╬╗",     "     ║               ║║",     "     ║               ║║",
      "  ╔══╩═══════════════╩╩═╦╗",  "  ╚══╦════╦╦╦╦╦╦╦════╦╦═╩╝",  " ╔═══╩════╩╩╩╩╩╩╩════╩╩══╦╗",
      " ║                       ║║", " ║                       ║║", " ╚═══════════════════════╩╝",
  };
  picture.insert(picture.end(), bottom.begin(), bottom.end());
  EXPECT_EQ(picture.size(), 40U);

  ExpectedGrid screen(0x00);
  screen.row(1, " * Pesalibra *", cells(14, '7'));
  for (std::size_t i = 0; i < picture.size(); ++i) {
    const std::size_t width = 49 + testing::cp437Bytes(picture[i]).size();
    screen.row(static_cast<int>(i) + 2, spaces(49) + picture[i], cells(width, '7'));
  }
  return screen;
}

// The form block of the first screen: empty fields, field 0 selected.
ExpectedGrid firstScreen() {
  ExpectedGrid screen = staticScreen();
  screen.row(6, "    Nome: " + spaces(16), cells(26, '9'))
      .row(8, " Cognome: " + spaces(16), cells(26, '4'))
      .row(10, "   Sesso:   ", cells(12, '4'))
      .row(12, "     Età:   0 anni", cells(18, '4'))
      .row(14, "    Peso:   0.0 Kg", cells(18, '4'))
      .row(16, " Altezza:   0 cm", cells(16, '4'))
      .row(18, " Ind. Massa:   0.00 Kg/mq" + spaces(30), cells(55, 'C'))
      .row(20, "Indicazioni: " + spaces(25), cells(38, 'C'));
  return screen;
}

TEST(StaticScreen, DrawsTitleAndPictureAndLeavesTheCursorOnRow42) {
  MemoryDisplay display;
  TextScreen screen(display);
  drawStaticScreen(screen);
  EXPECT_TRUE(sameScreen(staticScreen(), screen.grid()));
  EXPECT_EQ(screen.state().cursorRow, 42);
  EXPECT_EQ(screen.state().cursorColumn, 1);
  EXPECT_EQ(screen.state().mode, 0);
}

TEST(StaticScreen, FailsAtTheModeOrTheSizeRequestWithDistinctLocations) {
  const auto failure = [](bool graphics, int rows) {
    MemoryDisplay display;
    display.graphicsMode = graphics;
    display.windowRows = rows;
    TextScreen screen(display);
    try {
      drawStaticScreen(screen);
    } catch (const RunTimeError& error) {
      EXPECT_EQ(error.number(), errorIllegalFunctionCall);
      return error.where();
    }
    ADD_FAILURE() << "drawStaticScreen did not fail";
    return ErrorLocation{};
  };
  const ErrorLocation mode = failure(false, 43);
  const ErrorLocation size = failure(true, 25);
  EXPECT_NE(mode, size);
  EXPECT_EQ(mode, failure(false, 43));
  EXPECT_EQ(size, failure(true, 42));
}

// The mode request asks for colour switch 1, a change for a screen found in
// mode 12 (whose switch is 0), so even that screen has its display checked
// for the graphics mode: without it the request fails before the size changes.
TEST(StaticScreen, FailsAtTheModeRequestOnAScreenFoundInModeTwelveWithoutThatMode) {
  MemoryDisplay display;
  display.graphicsMode = false;
  TextScreen screen(display);
  StartDisplay start;
  start.mode = 12;
  start.rows = 30;
  screen.recordStartDisplay(start);
  int error = 0;
  try {
    drawStaticScreen(screen);
  } catch (const RunTimeError& raised) {
    error = raised.number();
  }
  EXPECT_EQ(error, errorIllegalFunctionCall);
  EXPECT_EQ(screen.state().mode, 12);
  EXPECT_EQ(screen.state().rows, 30);
  EXPECT_EQ(display.takeOverCount, 0);
}

TEST(FirstScreen, ShowsEmptyFieldsWithNameSelected) {
  FormRun run({});
  run.run();
  ASSERT_FALSE(run.waits.empty());
  EXPECT_TRUE(sameScreen(firstScreen(), run.afterKey(0).grid));
  const ScreenState& state = run.afterKey(0).screen;
  EXPECT_EQ(state.cursorRow, 21);
  EXPECT_EQ(state.cursorColumn, 1);
  EXPECT_FALSE(state.cursorVisible);
  EXPECT_EQ(state.textAttribute, 0x0C);
}

TEST(FormScreen, FullPersonTypedIn) {
  FormRun run(keys({typed("mario"),
                    {down},
                    typed("rossi"),
                    {down},
                    typed("m"),
                    {down},
                    typed("30"),
                    {down},
                    typed("70"),
                    {down},
                    typed("170")}));
  run.run();
  ExpectedGrid expected = staticScreen();
  expected.row(6, "    Nome:      MARIO      ", cells(26, '4'))
      .row(8, " Cognome:      ROSSI      ", cells(26, '4'))
      .row(10, "   Sesso: M ", cells(12, '4'))
      .row(12, "     Età:  30 anni", cells(18, '4'))
      .row(14, "    Peso:  70.0 Kg", cells(18, '4'))
      .row(16, " Altezza: 170 cm", cells(16, '9'))
      // Height 1 gave "%700000.00" on the way, 59 cells; its last four stay light red.
      .row(18, " Ind. Massa:  24.22 Kg/mq" + spaces(34), cells(59, 'C'))
      .row(20, "Indicazioni: Sottopeso" + spaces(16), cells(38, 'C'));
  EXPECT_TRUE(sameScreen(expected, run.last().grid));
}

TEST(FormScreen, SelectionMovedUpWrapsToHeight) {
  FormRun run({up});
  run.run();
  ExpectedGrid expected = firstScreen();
  expected.row(6, "    Nome: " + spaces(16), cells(26, '4')).row(16, " Altezza:   0 cm", cells(16, '9'));
  EXPECT_TRUE(sameScreen(expected, run.last().grid));
}

// A mass index of 9990000 is written behind "%" and runs five cells past
// its picture, over picture cells of row 18 that are blank.
TEST(FormScreen, IndexTooWideForItsFieldOverflows) {
  FormRun run(keys({{down, down}, typed("m"), {down}, typed("30"), {down}, typed("999"), {down}, typed("1")}));
  run.run();
  ExpectedGrid expected = staticScreen();
  expected.row(6, "    Nome: " + spaces(16), cells(26, '4'))
      .row(8, " Cognome: " + spaces(16), cells(26, '4'))
      .row(10, "   Sesso: M ", cells(12, '4'))
      .row(12, "     Età:  30 anni", cells(18, '4'))
      .row(14, "    Peso: 999.0 Kg", cells(18, '4'))
      .row(16, " Altezza:   1 cm", cells(16, '9'))
      .row(18, " Ind. Massa: %9990000.00 Kg/mq" + spaces(30), cells(60, 'C'))
      .row(20, "Indicazioni: Pericolo di vita" + spaces(9), cells(38, 'C'));
  EXPECT_TRUE(sameScreen(expected, run.last().grid));
}

// Ctrl+L in the name clears the whole screen (blank cells take the colour
// of the name line), the carriage return ends the line and the tab draws
// spaces to column 9; the rest of the pass then starts again from row 1.
TEST(FormScreen, NameWithClearScreenReturnAndTab) {
  FormRun run(keys({typed("a"), {character(12)}, typed("b"), {character(13)}, typed("c"), {character(9)}, typed("d")}));
  run.run();
  EXPECT_EQ(run.last().form.fieldText[nameField], "   A\fB\rC\tD");
  ExpectedGrid expected(0x09);
  expected.row(1, "B", "9")
      .row(2, "C       D      ", cells(15, '9'))
      .row(4, " Cognome: " + spaces(16), cells(26, '4'))
      .row(6, "   Sesso:   ", cells(12, '4'))
      .row(8, "     Età:   0 anni", cells(18, '4'))
      .row(10, "    Peso:   0.0 Kg", cells(18, '4'))
      .row(12, " Altezza:   0 cm", cells(16, '4'))
      .row(14, " Ind. Massa:   0.00 Kg/mq" + spaces(30), cells(55, 'C'))
      .row(16, "Indicazioni: " + spaces(25), cells(38, 'C'));
  EXPECT_TRUE(sameScreen(expected, run.last().grid));
  EXPECT_EQ(run.last().screen.cursorRow, 17);
}

// The NUL of an extended key is written as a blank cell and the scan-code
// character after it as itself.
TEST(FormScreen, NameWithLeftArrowShowsNulAndK) {
  FormRun run(keys({typed("ab"), {testing::left}}));
  run.run();
  ExpectedGrid expected = firstScreen();
  expected.row(6, "    Nome:       AB\u2400K      ", cells(26, '9'));
  EXPECT_TRUE(sameScreen(expected, run.last().grid));
}

}  // namespace
}  // namespace pesalibra
