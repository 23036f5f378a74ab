// The Windows build (PESALIBRA_BINARY, pesalibra.exe) under wine, where a
// user meets it: in the console wine makes of a tmux pane, and in the
// console window of wineconsole under Xvfb. These run on Linux, built
// natively beside the windows preset's cross build (see CMakeLists.txt here).
//
//   tmux          the scripted session (tests/e2e/terminals/session-keys.txt)
//                 by send-keys; the pane read back by capture-pane -e and
//                 compared with expected_screen.txt. Esc ends it with status
//                 0 and the pane's settings (stty -g) as before.
//   small pane    70 x 24: the report, then status 0 after a key.
//   redirected    keys piped in, one a byte; their end ends it with status 0.
//   interrupt     SIGINT, which wine gives the console control handler: the
//                 console given back, the process ended.
//   wineconsole   the same session by xdotool into the console window; the
//                 window's picture kept as a PNG and the colours of a few
//                 cells checked in it.
//
// What wine's console does not do as Windows' does, and how it is judged:
// - wine draws the light-grey foreground (7) as the terminal's default
//   foreground, with a full reset, after which it never sends the black
//   background again: every cell's background reads as the pane's default.
//   Those cells are named in wine-spoiled-cells.txt; everything else (the
//   glyphs, the red, light blue and light red text) must be exact.
// - wine keeps its own copy of the console's text, not the terminal's: what
//   the shell wrote before the program is not in it, so after the end the
//   pane shows wine's (empty) console buffer, not the lines from before.
// Everything read back is kept under terminals-artifacts/ in the directory
// the test runs in.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/expected_screen.h"
#include "support/process.h"
#include "support/scripted_session.h"
#include "support/support.h"
#include "support/terminal_model.h"
#include "support/tmux_session.h"
#include "support/x_display.h"

namespace {

namespace fs = std::filesystem;
using namespace pesalibra::e2e;
using namespace std::chrono_literals;
using pesalibra::testing::defaultColour;
using pesalibra::testing::TerminalCell;

// The program under wine: quiet, and in the console of the terminal it runs
// in (DISPLAY unset), or with `display` in a window of its own.
std::vector<std::string> wineCommand(const std::string& launcher) {
  return {"env", "-u", "DISPLAY", "WINEDEBUG=-all", launcher, programPath()};
}

std::string missingForWine(std::vector<std::string> tools) {
  if (programPath().empty()) return "PESALIBRA_BINARY (the Windows program) is not set";
  if (!fs::exists(programPath())) return programPath() + " is not built";
  tools.push_back("wine");
  const std::string tool = missingTool(tools);
  return tool.empty() ? tool : tool + " is not installed";
}

// What wine's reset does to a cell, undone: the default background read as
// black, the default foreground of a glyph read as light grey. Each cell
// changed is counted in `spoiled`, by row, as [first, last] column spans.
struct Spoiled {
  std::map<int, std::vector<std::pair<int, int>>> backgrounds;
  std::map<int, std::vector<std::pair<int, int>>> foregrounds;
  int backgroundCells = 0;
  int foregroundCells = 0;
};

void addToSpans(std::vector<std::pair<int, int>>& spans, int column) {
  if (!spans.empty() && spans.back().second + 1 == column) {
    spans.back().second = column;
  } else {
    spans.emplace_back(column, column);
  }
}

TerminalModel withoutWineReset(TerminalModel shown, Spoiled* spoiled) {
  for (int r = 1; r <= shown.rows(); ++r) {
    for (int c = 1; c <= shown.columns(); ++c) {
      TerminalCell& cell = shown.at(r, c);
      if (cell.background == defaultColour) {
        cell.background = 0;
        if (spoiled != nullptr) {
          addToSpans(spoiled->backgrounds[r], c);
          ++spoiled->backgroundCells;
        }
      }
      if (cell.foreground == defaultColour && cell.glyph != U' ') {
        cell.foreground = 7;
        if (spoiled != nullptr) {
          addToSpans(spoiled->foregrounds[r], c);
          ++spoiled->foregroundCells;
        }
      }
    }
  }
  return shown;
}

std::string describe(const std::map<int, std::vector<std::pair<int, int>>>& spans) {
  std::ostringstream out;
  for (const auto& [row, columns] : spans) {
    out << "  row " << row << ":";
    for (const auto& [first, last] : columns) {
      out << " " << first;
      if (last != first) out << "-" << last;
    }
    out << "\n";
  }
  return out.str();
}

// The tmux pane with wine's console in it.
class WinePane final : public TerminalUnderTest {
 public:
  explicit WinePane(const TmuxSession& tmux) : tmux_(tmux) {}
  void type(const std::string& text) override { tmux_.sendLiteral(text); }
  void press(const std::string& keyName) override { tmux_.sendKeys(quoted(keyName)); }
  std::optional<std::string> readScreen() override { return tmux_.capturePane("-e -N"); }
  [[nodiscard]] TerminalModel gridOf(std::string_view reading) const override {
    return withoutWineReset(screenFromCapture(reading), nullptr);
  }
  [[nodiscard]] Blanks blanks() const override { return Blanks::onlyBlack; }

 private:
  const TmuxSession& tmux_;
};

// session.sh running the program under wine in an 80 x 43 (or smaller) pane.
bool startWineInTmux(TmuxSession& tmux, const fs::path& dir, int columns, int rows) {
  std::vector<std::string> command{"sh", (helperDir() / "session.sh").string(), "--hold", dir.string()};
  const std::vector<std::string> wine = wineCommand("wine");
  command.insert(command.end(), wine.begin(), wine.end());
  return tmux.start(columns, rows, "exec " + quotedWords(command) + "\n");
}

// After the end: nothing of the form is left in the pane, and the shell's
// line after the program is there.
std::string paneAfterEndProblems(const TerminalModel& shown) {
  std::ostringstream out;
  bool after = false;
  for (int r = 1; r <= shown.rows(); ++r) {
    const std::string row = shownRow(shown, r);
    if (row == "after pesalibra") {
      after = true;
    } else if (!row.empty() && row != "before pesalibra") {
      out << "row " << r << " still shows '" << row << "'\n";
    }
  }
  if (!after) out << "the line the shell wrote after the program is not shown\n";
  return out.str();
}

TEST(WineTmux, ShowsTheFormAndGivesTheConsoleBack) {
  if (const std::string missing = missingForWine({"tmux"}); !missing.empty()) GTEST_SKIP() << missing;
  const auto expected = expectedOrFail();
  ASSERT_TRUE(expected);
  const fs::path dir = artifactDir("wine-tmux");
  TmuxSession tmux;
  ASSERT_TRUE(startWineInTmux(tmux, dir, kColumns, kRows));
  WinePane pane(tmux);
  ASSERT_EQ(tmux.format("#{pane_width}x#{pane_height}"), "80x43");

  typeSession(pane, *expected, dir);
  const std::string reading = pane.readScreen().value_or("");
  Spoiled spoiled;
  const TerminalModel shown = withoutWineReset(screenFromCapture(reading), &spoiled);
  EXPECT_TRUE(noProblems(screenDifferences(*expected, shown, Blanks::onlyBlack)));
  writeFile(dir / "wine-spoiled-cells.txt",
            "Cells whose background reads as the pane's default (" + std::to_string(spoiled.backgroundCells) + "):\n" +
                describe(spoiled.backgrounds) + "Glyphs whose light grey reads as the default foreground (" +
                std::to_string(spoiled.foregroundCells) + "):\n" + describe(spoiled.foregrounds));
  RecordProperty("spoiledBackgrounds", spoiled.backgroundCells);
  RecordProperty("spoiledForegrounds", spoiled.foregroundCells);
  // The reset is wine's answer to light grey only: a glyph of any other
  // colour in its own colour is exact above, so only grey glyphs may read
  // as the default foreground.
  EXPECT_EQ(tmux.format("#{cursor_flag}"), "0") << "while the form runs: cursor hidden";

  // Esc ends it at once: no wait for the rest of an escape sequence.
  const auto pressed = std::chrono::steady_clock::now();
  pane.press("Escape");
  ASSERT_TRUE(waitUntil([&] { return statusWritten(dir); }, 10s, 1ms)) << "the program did not end on Esc";
  const auto ended = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - pressed);
  RecordProperty("escToExitMilliseconds", std::to_string(ended.count()));
  writeFile(dir / "esc-to-exit-ms", std::to_string(ended.count()) + "\n");
  expectProgramEndedCleanly(dir);
  EXPECT_EQ(tmux.format("#{cursor_flag}"), "1") << "after the end: cursor shown";
  std::string after;
  waitFor(
      [&] {
        after = pane.readScreen().value_or("");
        return paneAfterEndProblems(screenFromCapture(after)).empty();
      },
      5s);
  writeFile(dir / "after-exit.ans", after);
  EXPECT_TRUE(noProblems(paneAfterEndProblems(screenFromCapture(after))));
}

TEST(WineTmux, PaneTooSmallGivesTheReportAndEndsAfterAKey) {
  if (const std::string missing = missingForWine({"tmux"}); !missing.empty()) GTEST_SKIP() << missing;
  const fs::path dir = artifactDir("wine-tmux-small");
  TmuxSession tmux;
  ASSERT_TRUE(startWineInTmux(tmux, dir, 70, 24));
  const std::string report = "Illegal function call in module PESALIB  at address ";
  ASSERT_TRUE(tmux.waitForScreen("Hit any key to return to system", 15s)) << testing::PrintToString(tmux.capture());
  EXPECT_TRUE(tmux.screenShows(report)) << testing::PrintToString(tmux.capture());
  EXPECT_FALSE(statusWritten(dir)) << "the program ended without waiting for a key";
  // Keys typed before the wait begins are discarded: type until one ends it.
  const bool ended = waitFor(
      [&] {
        tmux.sendLiteral("x");
        return waitFor([&] { return statusWritten(dir); }, 200ms);
      },
      10s);
  ASSERT_TRUE(ended) << "the program did not end after a key";
  expectProgramEndedCleanly(dir);
  std::string after;
  waitFor(
      [&] {
        after = tmux.capturePane("").value_or("");
        return after.find("after pesalibra") != std::string::npos;
      },
      5s);
  writeFile(dir / "after-exit.txt", after);
  // The report stays readable, and the reason follows it on the error output.
  EXPECT_NE(after.find(report), std::string::npos) << after;
  EXPECT_NE(after.find("pesalibra: the window is 70 x 24; the form needs at least 80 x 43"), std::string::npos)
      << after;
}

TEST(WineTmux, RedirectedInputIsOneKeyAByteAndItsEndEndsTheProgram) {
  if (const std::string missing = missingForWine({"tmux"}); !missing.empty()) GTEST_SKIP() << missing;
  TmuxSession tmux;
  // Esc among the bytes is a key like any other here: only the end of the
  // input ends the program.
  ASSERT_TRUE(tmux.start(
      kColumns, kRows, TmuxSession::recordedScript("printf 'mario\\033rossi' | " + quotedWords(wineCommand("wine")))));
  EXPECT_EQ(tmux.waitForFile("status", 30s), "0");
  EXPECT_EQ(tmux.readFile("after"), tmux.readFile("before")) << "terminal settings (stty -g) before and after";
  EXPECT_EQ(tmux.format("#{cursor_flag}"), "1") << "after the end: cursor shown";
  EXPECT_FALSE(tmux.screenShows("Nome:")) << testing::PrintToString(tmux.capture());
}

// wine cannot look into a Unix pipe (PeekNamedPipe fails), yet while the
// program waits for the next byte the form it has made must be on show.
TEST(WineTmux, RedirectedInputShowsTheFormWhileTheNextByteIsAwaited) {
  if (const std::string missing = missingForWine({"tmux"}); !missing.empty()) GTEST_SKIP() << missing;
  TmuxSession tmux;
  ASSERT_TRUE(tmux.start(kColumns, kRows,
                         TmuxSession::recordedScript("(printf 'mario'; while [ ! -e go ]; do sleep 0.1; done) | " +
                                                     quotedWords(wineCommand("wine")))));
  const bool shown = tmux.waitForScreen("MARIO", 30s);
  writeFile(tmux.directory() / "go", "");
  EXPECT_TRUE(shown) << testing::PrintToString(tmux.capture());
  EXPECT_TRUE(tmux.screenShows("Nome:")) << testing::PrintToString(tmux.capture());
  EXPECT_EQ(tmux.waitForFile("status", 30s), "0");
}

// wine hands an interrupt of its process to the console control handler as
// Ctrl+C: the console is given back and the process ends as a control event
// ends one (STATUS_CONTROL_C_EXIT, 0xC000013A; the shell sees its low byte).
TEST(WineTmux, AnInterruptGivesTheConsoleBackAndEndsTheProgram) {
  if (const std::string missing = missingForWine({"tmux", "pgrep"}); !missing.empty()) GTEST_SKIP() << missing;
  const fs::path dir = artifactDir("wine-tmux-interrupt");
  TmuxSession tmux;
  ASSERT_TRUE(startWineInTmux(tmux, dir, kColumns, kRows));
  ASSERT_TRUE(tmux.waitForScreen("Nome:", 30s)) << "the form did not appear";
  // The program is session.sh's child (env and wine exec one another).
  const std::string script = trimmedLineEnds(readFile(dir / "session.pid").value_or(""));
  const std::string program = trimmedLineEnds(runCommand("pgrep -P " + quoted(script)).output);
  ASSERT_FALSE(program.empty()) << "no program under session.sh " << script;
  ASSERT_EQ(runCommand("kill -INT " + quoted(program)).status, 0);
  ASSERT_TRUE(waitFor([&] { return statusWritten(dir); }, 10s)) << "the program did not end on the interrupt";
  EXPECT_EQ(trimmedLineEnds(readFile(dir / "status").value_or("none")), std::to_string(0xC000013A & 0xFF));
  const auto before = readFile(dir / "stty-before");
  const auto after = readFile(dir / "stty-after");
  ASSERT_TRUE(before && after);
  EXPECT_EQ(trimmedLineEnds(*after), trimmedLineEnds(*before)) << "terminal settings (stty -g)";
  EXPECT_EQ(tmux.format("#{cursor_flag}"), "1") << "after the end: cursor shown";
  EXPECT_FALSE(tmux.screenShows("Nome:")) << testing::PrintToString(tmux.capture());
}

// ---------------------------------------------------------------------------
// wineconsole under Xvfb

// The standard console palette, as wineconsole draws it.
constexpr std::uint32_t kConsoleBlack = 0x000000;
constexpr std::uint32_t kConsoleRed = 0x800000;        // 4
constexpr std::uint32_t kConsoleLightGrey = 0xC0C0C0;  // 7
constexpr std::uint32_t kConsoleLightBlue = 0x0000FF;  // 9
constexpr std::uint32_t kConsoleLightRed = 0xFF0000;   // 12

class ConsoleWindow final : public TerminalUnderTest {
 public:
  explicit ConsoleWindow(const XDisplay& x) : x_(x) {}
  void type(const std::string& text) override { x_.xdotool({"type", "--delay", "20", text}); }
  void press(const std::string& keyName) override { x_.xdotool({"key", keyName}); }
  // Not read back as text: the picture is checked instead.
  std::optional<std::string> readScreen() override { return std::nullopt; }

 private:
  const XDisplay& x_;
};

// The colour a cell's glyph is drawn in: its brightest pixel, since the
// glyphs' edges are smoothed into darker blends with the black background.
// Black for a blank cell.
std::uint32_t cellColour(const Picture& picture, int row, int column, int cellWidth, int cellHeight) {
  const auto brightness = [](std::uint32_t pixel) { return (pixel >> 16) + ((pixel >> 8) & 0xFF) + (pixel & 0xFF); };
  std::uint32_t brightest = kConsoleBlack;
  for (int y = (row - 1) * cellHeight; y < row * cellHeight; ++y) {
    for (int x = (column - 1) * cellWidth; x < column * cellWidth; ++x) {
      const std::uint32_t pixel = picture.at(x, y);
      if (brightness(pixel) > brightness(brightest)) brightest = pixel;
    }
  }
  return brightest;
}

// The window's picture, from xwd through a PNG (kept) to a PPM.
std::optional<Picture> windowPicture(const XDisplay& x, const std::string& window, const fs::path& dir) {
  if (run({"xwd", "-display", x.name(), "-id", window, "-nobdrs", "-silent", "-out", (dir / "console.xwd").string()},
          30s)
              .status != 0 ||
      run({"convert", (dir / "console.xwd").string(), (dir / "console.png").string()}, 30s).status != 0 ||
      run({"convert", (dir / "console.png").string(), (dir / "console.ppm").string()}, 30s).status != 0) {
    return std::nullopt;
  }
  std::error_code ignored;
  fs::remove(dir / "console.xwd", ignored);
  return readPpm(readFile(dir / "console.ppm").value_or(""));
}

// The cells checked in the picture: a glyph of every colour the form uses,
// and blanks, each in the colour the expected screen gives it.
std::string pictureProblems(const Picture& picture) {
  std::ostringstream out;
  if (picture.width % kColumns != 0 || picture.height % kRows != 0) {
    return "window " + std::to_string(picture.width) + "x" + std::to_string(picture.height) +
           " is not a whole number of 80 x 43 cells";
  }
  const int cellWidth = picture.width / kColumns;
  const int cellHeight = picture.height / kRows;
  struct Expected {
    int row;
    int column;
    std::uint32_t colour;
    const char* what;
  };
  const std::vector<Expected> cells{
      {1, 4, kConsoleLightGrey, "the P of the title"},
      {2, 56, kConsoleLightGrey, "the scale's top-left corner"},
      {6, 16, kConsoleRed, "the M of MARIO"},
      {8, 2, kConsoleRed, "the C of Cognome"},
      {14, 5, kConsoleLightBlue, "the P of Peso, the selected field"},
      {14, 12, kConsoleLightBlue, "the 7 of 70.0"},
      {18, 16, kConsoleLightRed, "the 2 of 24.22"},
      {20, 14, kConsoleLightRed, "the S of Sottopeso"},
      {6, 40, kConsoleBlack, "a blank beside the form"},
      {43, 1, kConsoleBlack, "the last row"},
  };
  for (const Expected& cell : cells) {
    const std::uint32_t shown = cellColour(picture, cell.row, cell.column, cellWidth, cellHeight);
    if (shown != cell.colour) {
      out << "row " << cell.row << " column " << cell.column << " (" << cell.what << ") shows #" << std::hex << shown
          << ", not #" << cell.colour << std::dec << "\n";
    }
  }
  return out.str();
}

TEST(WineConsole, ShowsTheFormInItsColoursAndEndsOnEsc) {
  if (const std::string missing = missingForWine({"wineconsole", "Xvfb", "xdotool", "xwd", "convert"});
      !missing.empty()) {
    GTEST_SKIP() << missing;
  }
  const fs::path dir = artifactDir("wineconsole");
  // wine's desktop, which draws every window of the prefix, lives on the X
  // display of the process that started its server: this test starts one of
  // its own (ctest runs it alone), once the one before has gone.
  run({"wineserver", "-w"}, 60s);
  XDisplay x;
  ASSERT_TRUE(x.start(dir)) << x.problem();
  // wineconsole's exit status is the program's.
  const std::vector<std::string> command{
      "sh",
      "-c",
      "wineconsole \"$1\"; echo $? > \"$2/status.partial\"; mv \"$2/status.partial\" \"$2/status\"",
      "sh",
      programPath(),
      dir.string()};
  XDisplay::Client console;
  x.startWindow(console, command, {"WINEDEBUG=-all"}, dir / "wineconsole.log", "conhost.exe", 30s);
  ASSERT_FALSE(console.window.empty()) << "no console window:\n"
                                       << console.attempts << "see " << (dir / "wineconsole.log");
  // A run that fails before Esc closes the window, which ends the program
  // (its close event), so nothing is left running in the prefix.
  struct CloseIfRunning {
    const XDisplay& x;
    const std::string& window;
    const fs::path& dir;
    ~CloseIfRunning() {
      if (!statusWritten(dir)) x.xdotool({"windowkill", window});
    }
  } closeIfRunning{x, console.window, dir};
  x.xdotool({"mousemove", "--window", console.window, "10", "10"});
  ConsoleWindow terminal(x);
  // The form is up once the title is drawn in light grey.
  waitFor(
      [&] {
        const auto picture = windowPicture(x, console.window, dir);
        return picture && picture->width % kColumns == 0 && picture->height % kRows == 0 &&
               cellColour(*picture, 1, 4, picture->width / kColumns, picture->height / kRows) == kConsoleLightGrey;
      },
      15s);
  for (const auto& key : sessionKeys()) {
    if (key.text) {
      terminal.type(key.value);
    } else {
      terminal.press(key.value);
    }
  }
  std::string problems = "no picture";
  waitFor(
      [&] {
        const auto picture = windowPicture(x, console.window, dir);
        problems = picture ? pictureProblems(*picture) : "no picture of the window (xwd or convert failed)";
        return problems.empty();
      },
      15s);
  EXPECT_TRUE(noProblems(problems)) << "see " << (dir / "console.png");
  // The cursor is hidden: the blank first cell, where the console's cursor
  // sits, stays black through a whole blink (wine blinks it about twice a
  // second), so it is looked at over more than one. (For a moment after the
  // start wineconsole may still draw the cursor of the buffer before, until
  // the program hides its own again; the session typed is long past that.)
  int cursorShown = 0;
  for (int i = 0; i < 8; ++i) {
    const auto picture = windowPicture(x, console.window, dir);
    if (picture && picture->width % kColumns == 0 && picture->height % kRows == 0 &&
        cellColour(*picture, 1, 1, picture->width / kColumns, picture->height / kRows) != kConsoleBlack) {
      ++cursorShown;
    }
    std::this_thread::sleep_for(150ms);
  }
  EXPECT_EQ(cursorShown, 0) << "pictures of 8 with a cursor drawn in row 1, column 1";

  terminal.press("Escape");
  ASSERT_TRUE(waitFor([&] { return statusWritten(dir); }, 15s)) << "the program did not end on Esc";
  EXPECT_EQ(trimmedLineEnds(readFile(dir / "status").value_or("none")), "0") << "exit status";
}

}  // namespace
