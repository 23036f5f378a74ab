// The whole program in real terminal emulators. In each terminal the same
// session is typed (terminals/session-keys.txt): a whole person, then the
// selection moved round with wraps both ways. The screen is read back the way
// that terminal keeps it and must equal terminals/expected_screen.txt, glyph
// for glyph and colour for colour. Then Esc, and the terminal must be as it
// was: the same settings (stty -g), the cursor shown, the normal screen back.
//
//   tmux            keys by send-keys; read back by capture-pane -e
//   GNU screen      run inside tmux, keys through tmux; read back by capture-pane
//   xterm           under Xvfb, keys by xdotool; read back by print-immediate
//                   (text with SGR colours) and a screenshot's pixels
//   xterm.js        headless, fed the program's bytes from a pseudo-terminal by
//                   xtermjs/drive.js; read back from its buffer
//
// The X terminal emulators (st, urxvt, mlterm, lxterminal, kitty, alacritty,
// Konsole) are in emulators_test.cpp. A terminal whose tools are missing is
// skipped with the reason. Everything a test reads back is kept under
// terminals-artifacts/ in the build directory.

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "support/expected_screen.h"
#include "support/hex.h"
#include "support/process.h"
#include "support/pty_run.h"
#include "support/scripted_session.h"
#include "support/support.h"
#include "support/tmux_session.h"
#include "support/x_display.h"

namespace {

namespace fs = std::filesystem;
using namespace pesalibra::e2e;
using namespace std::chrono_literals;

// ---------------------------------------------------------------------------
// tmux, and GNU screen inside it

// The pane of a tmux session of the test's own, its keys typed by send-keys
// and its screen read back by capture-pane.
class TmuxPane final : public TerminalUnderTest {
 public:
  explicit TmuxPane(const TmuxSession& tmux) : tmux_(tmux) {}
  void type(const std::string& text) override { tmux_.sendLiteral(text); }
  void press(const std::string& keyName) override { tmux_.sendKeys(quoted(keyName)); }
  std::optional<std::string> readScreen() override { return tmux_.capturePane("-e -N"); }
  // tmux's own view of the pane: whether it shows the alternate screen, and
  // whether the cursor is shown.
  std::string modes() const { return tmux_.modes(); }

 private:
  const TmuxSession& tmux_;
};

// An 80 x 43 window running `command` (the shell it starts in execs it).
bool startInTmux(TmuxSession& tmux, const std::vector<std::string>& command) {
  return tmux.start(kColumns, kRows, "exec " + quotedWords(command) + "\n");
}

void checkTmuxSession(const std::string& name, const std::vector<std::string>& programArguments) {
  if (const auto tool = missingTool({"tmux"}); !tool.empty()) GTEST_SKIP() << tool << " is not installed";
  const auto expected = expectedOrFail();
  ASSERT_TRUE(expected);
  const fs::path dir = artifactDir(name);
  TmuxSession tmux;
  ASSERT_TRUE(startInTmux(tmux, sessionCommand(dir, {"--hold"}, programArguments)));
  TmuxPane pane(tmux);
  ASSERT_EQ(tmux.format("#{pane_width}x#{pane_height}"), "80x43");

  const TerminalModel shown = typeSession(pane, *expected, dir);
  EXPECT_TRUE(noProblems(screenDifferences(*expected, shown, Blanks::blackOrDefault)));
  EXPECT_EQ(pane.modes(), "1 0") << "while the form runs: alternate screen on, cursor hidden";

  pane.press("Escape");
  ASSERT_TRUE(waitFor([&] { return statusWritten(dir); }, 10s)) << "the program did not end on Esc";
  expectProgramEndedCleanly(dir);
  EXPECT_EQ(pane.modes(), "0 1") << "after the end: alternate screen left, cursor shown";
  const std::string after = pane.readScreen().value_or("");
  writeFile(dir / "after-exit.ans", after);
  EXPECT_TRUE(noProblems(normalScreenProblems(screenFromCapture(after))));
}

TEST(Tmux, ShowsTheFormAndGivesTheTerminalBack) { checkTmuxSession("tmux", {}); }

TEST(Tmux, CommandLineArgumentsChangeNothing) { checkTmuxSession("tmux-arguments", {"--help", "foo"}); }

// GNU screen in a tmux pane: the keys go through tmux into screen and from
// screen to the program; what screen shows is read from the tmux pane.
TEST(GnuScreen, ShowsTheFormAndGivesTheTerminalBack) {
  if (const auto tool = missingTool({"tmux", "screen"}); !tool.empty()) GTEST_SKIP() << tool << " is not installed";
  const auto expected = expectedOrFail();
  ASSERT_TRUE(expected);
  const fs::path dir = artifactDir("screen");
  // screen's sockets need a short private directory.
  const ScratchDirectory socketDirectory("pesalibra-screen", "/tmp");
  ASSERT_FALSE(socketDirectory.path().empty());
  const std::string socketDir = socketDirectory.path().string();
  const std::string sessionName = "pesalibra-" + std::to_string(getpid());
  // Ended before its directory goes.
  struct Cleanup {
    std::string socketDir, sessionName;
    ~Cleanup() { run({"screen", "-S", sessionName, "-X", "quit"}, 30s, {"SCREENDIR=" + socketDir}); }
  } cleanup{socketDir, sessionName};

  TmuxSession tmux;
  std::vector<std::string> command{
      "env", "SCREENDIR=" + socketDir, "screen", "-U", "-c", (helperDir() / "screenrc").string(), "-S", sessionName};
  const auto session = sessionCommand(dir, {"--hold"}, {});
  command.insert(command.end(), session.begin(), session.end());
  ASSERT_TRUE(startInTmux(tmux, command));
  TmuxPane pane(tmux);

  const TerminalModel shown = typeSession(pane, *expected, dir);
  EXPECT_TRUE(noProblems(screenDifferences(*expected, shown, Blanks::blackOrDefault)));
  // screen shows its window's cursor state on tmux's cursor.
  EXPECT_EQ(pane.modes().substr(1), " 0") << "while the form runs: cursor hidden";

  pane.press("Escape");
  ASSERT_TRUE(waitFor([&] { return statusWritten(dir); }, 10s)) << "the program did not end on Esc";
  expectProgramEndedCleanly(dir);
  // screen itself keeps tmux's alternate screen; whether the program left
  // screen's shows in the window's normal screen coming back.
  std::string after;
  const bool restored = waitFor(
      [&] {
        after = pane.readScreen().value_or("");
        return normalScreenProblems(screenFromCapture(after)).empty();
      },
      5s);
  writeFile(dir / "after-exit.ans", after);
  EXPECT_TRUE(restored);
  EXPECT_TRUE(noProblems(normalScreenProblems(screenFromCapture(after))));
  EXPECT_EQ(pane.modes().substr(1), " 1") << "after the end: cursor shown";
}

// ---------------------------------------------------------------------------
// xterm under Xvfb

// The xterm palette entries the form uses, set explicitly so that the
// picture can be checked pixel by pixel.
constexpr std::uint32_t kPixelBlack = 0x000000;
constexpr std::uint32_t kPixelRed = 0xCD0000;        // SGR 31, PC 4
constexpr std::uint32_t kPixelLightGrey = 0xE5E5E5;  // SGR 37, PC 7
constexpr std::uint32_t kPixelLightRed = 0xFF0000;   // SGR 91, PC 12
constexpr std::uint32_t kPixelLightBlue = 0x5C5CFF;  // SGR 94, PC 9

class Xterm final : public TerminalUnderTest {
 public:
  Xterm(const XDisplay& x, fs::path printDir) : x_(x), printDir_(std::move(printDir)) {}

  void type(const std::string& text) override { x_.xdotool({"type", "--delay", "20", text}); }
  void press(const std::string& keyName) override { x_.xdotool({"key", keyName}); }

  // F12 is bound to print-immediate: xterm writes the screen with SGR
  // attributes to a new file named by a timestamp.
  std::optional<std::string> readScreen() override {
    std::error_code ignored;
    for (const auto& entry : fs::directory_iterator(printDir_, ignored)) fs::remove(entry.path(), ignored);
    x_.xdotool({"key", "F12"});
    std::optional<std::string> printed;
    waitFor(
        [&] {
          for (const auto& entry : fs::directory_iterator(printDir_, ignored)) {
            printed = readFile(entry.path());
            if (printed && std::count(printed->begin(), printed->end(), '\n') >= kRows) return true;
          }
          return false;
        },
        5s);
    if (printed) {
      printed->erase(std::remove(printed->begin(), printed->end(), '\r'), printed->end());
    }
    return printed;
  }

 private:
  const XDisplay& x_;
  fs::path printDir_;
};

// Checks the screenshot of the xterm window: the grid is black but for the
// glyphs, in exactly the colours the form uses, each row of the form in its
// own colour.
std::string pictureProblems(const Picture& picture, int left, int top, int cellWidth, int cellHeight) {
  std::ostringstream out;
  const auto coloursIn = [&](int row, int firstColumn, int lastColumn) {
    std::map<std::uint32_t, int> counts;
    for (int y = top + (row - 1) * cellHeight; y < top + row * cellHeight; ++y) {
      for (int x = left + (firstColumn - 1) * cellWidth; x < left + lastColumn * cellWidth; ++x) {
        ++counts[picture.at(x, y)];
      }
    }
    return counts;
  };
  const std::set<std::uint32_t> formColours{kPixelBlack, kPixelRed, kPixelLightGrey, kPixelLightRed, kPixelLightBlue};
  for (int row = 1; row <= kRows; ++row) {
    for (const auto& [colour, count] : coloursIn(row, 1, kColumns)) {
      if (formColours.count(colour) == 0) {
        out << "row " << row << " has " << count << " pixels of colour #" << pesalibra::testing::hexNumber(colour, 6)
            << "\n";
      }
    }
  }
  // Which of the form's colours each form row shows in columns 1 to 49
  // (clear of the scale picture).
  const std::vector<std::pair<int, std::uint32_t>> rows{
      {1, kPixelLightGrey}, {6, kPixelRed},        {8, kPixelRed},   {10, kPixelRed},
      {12, kPixelRed},      {14, kPixelLightBlue}, {16, kPixelRed},  {18, kPixelLightRed},
      {20, kPixelLightRed}, {2, kPixelBlack},      {43, kPixelBlack}};
  for (const auto& [row, colour] : rows) {
    const auto counts = coloursIn(row, 1, 49);
    for (const std::uint32_t c : formColours) {
      const bool present = counts.count(c) != 0;
      if (present != (c == colour || c == kPixelBlack)) {
        out << "row " << row << (present ? " shows" : " lacks") << " colour #" << pesalibra::testing::hexNumber(c, 6)
            << "\n";
      }
    }
  }
  return out.str();
}

// The xterm window's picture, from xwd through a PNG (kept) to a PPM, with
// what is wrong with it; nullopt when a tool failed.
std::optional<std::string> xtermPictureProblems(const XDisplay& x, const std::string& window, const fs::path& dir) {
  if (run({"xwd", "-display", x.name(), "-id", window, "-nobdrs", "-silent", "-out", (dir / "xterm.xwd").string()}, 30s)
              .status != 0 ||
      run({"convert", (dir / "xterm.xwd").string(), (dir / "xterm.png").string()}, 30s).status != 0 ||
      run({"convert", (dir / "xterm.png").string(), (dir / "xterm.ppm").string()}, 30s).status != 0) {
    return std::nullopt;
  }
  std::error_code ignored;
  fs::remove(dir / "xterm.xwd", ignored);
  const auto picture = readPpm(readFile(dir / "xterm.ppm").value_or(""));
  if (!picture) return "unreadable " + (dir / "xterm.ppm").string();
  constexpr int kBorder = 2;
  const int cellWidth = (picture->width - 2 * kBorder) / kColumns;
  const int cellHeight = (picture->height - 2 * kBorder) / kRows;
  if (cellWidth <= 0 || cellHeight <= 0 || cellWidth * kColumns + 2 * kBorder != picture->width ||
      cellHeight * kRows + 2 * kBorder != picture->height) {
    return "window " + std::to_string(picture->width) + "x" + std::to_string(picture->height) + " is not 80 x 43 cells";
  }
  return pictureProblems(*picture, kBorder, kBorder, cellWidth, cellHeight);
}

TEST(Xterm, ShowsTheFormAndGivesTheTerminalBack) {
  if (const auto tool = missingTool({"Xvfb", "xterm", "xdotool", "xwd", "convert"}); !tool.empty()) {
    GTEST_SKIP() << tool << " is not installed";
  }
  const auto expected = expectedOrFail();
  ASSERT_TRUE(expected);
  const fs::path dir = artifactDir("xterm");
  const fs::path printDir = dir / "print";
  fs::create_directories(printDir);

  XDisplay x;
  ASSERT_TRUE(x.start(dir)) << x.problem();

  std::vector<std::string> command{"xterm", "-display", x.name(), "-geometry", "80x43+0+0", "-u8",
                                   // Print-immediate on F12: the current screen, with SGR colours, to a file.
                                   "-xrm", "XTerm*VT100.translations: #override <Key>F12: print-immediate()", "-xrm",
                                   "XTerm*printFileImmediate: " + (printDir / "screen").string(), "-xrm",
                                   "XTerm*printModeImmediate: 2", "-xrm", "XTerm*printOptsImmediate: 1",
                                   // Known pixels for the colours the form uses, a known cell layout.
                                   "-xrm", "XTerm*color0: #000000", "-xrm", "XTerm*color1: #cd0000", "-xrm",
                                   "XTerm*color7: #e5e5e5", "-xrm", "XTerm*color9: #ff0000", "-xrm",
                                   "XTerm*color12: #5c5cff", "-xrm", "XTerm*internalBorder: 2", "-xrm",
                                   "XTerm*cursorBlink: false", "-e"};
  const auto session = sessionCommand(dir, {"--query-modes", "--hold"}, {});
  command.insert(command.end(), session.begin(), session.end());
  XDisplay::Client xterm;
  x.startWindow(xterm, command, {}, dir / "xterm.log", "XTerm", 15s);
  const std::string& window = xterm.window;
  ASSERT_FALSE(window.empty()) << "no xterm window:\n" << xterm.attempts << "see " << (dir / "xterm.log");
  Xterm terminal(x, printDir);
  // Keys go by XTEST to the window under the pointer.
  x.xdotool({"mousemove", "--window", window, "10", "10"});

  const TerminalModel shown = typeSession(terminal, *expected, dir);
  EXPECT_TRUE(noProblems(screenDifferences(*expected, shown, Blanks::blackOrDefault)));

  // The window as it looks, kept as a PNG, its pixels checked. What xterm
  // has read is drawn a little later: look again until the picture is right.
  std::optional<std::string> pictureProblemsFound;
  waitFor(
      [&] { return (pictureProblemsFound = xtermPictureProblems(x, window, dir)) && pictureProblemsFound->empty(); },
      15s);
  ASSERT_TRUE(pictureProblemsFound) << "xwd or convert failed";
  EXPECT_TRUE(noProblems(*pictureProblemsFound)) << "see " << (dir / "xterm.png");

  terminal.press("Escape");
  ASSERT_TRUE(waitFor([&] { return statusWritten(dir); }, 10s)) << "the program did not end on Esc";
  expectProgramEndedCleanly(dir);
  // xterm's own answers to DECRQM: cursor (?25) set, alternate screen (?1049) reset.
  const std::string modes = readFile(dir / "modes").value_or("");
  EXPECT_NE(modes.find("\x1b[?25;1$y"), std::string::npos) << "cursor not shown after the end";
  EXPECT_NE(modes.find("\x1b[?1049;2$y"), std::string::npos) << "alternate screen not left after the end";
  // session.sh writes its status file just after its last line, which
  // xterm may not have read yet: wait for the screen too.
  std::string after;
  waitFor(
      [&] {
        after = terminal.readScreen().value_or("");
        return normalScreenProblems(screenFromCapture(after)).empty();
      },
      10s);
  writeFile(dir / "after-exit.ans", after);
  EXPECT_TRUE(noProblems(normalScreenProblems(screenFromCapture(after))));
}

// ---------------------------------------------------------------------------
// xterm.js, headless

std::map<std::string, std::string> readState(const fs::path& file) {
  std::map<std::string, std::string> state;
  std::stringstream in(readFile(file).value_or(""));
  for (std::string line; std::getline(in, line);) {
    const auto equals = line.find('=');
    if (equals != std::string::npos) state[line.substr(0, equals)] = line.substr(equals + 1);
  }
  return state;
}

TEST(XtermJs, ShowsTheFormAndGivesTheTerminalBack) {
  if (const auto tool = missingTool({"node", "script"}); !tool.empty()) GTEST_SKIP() << tool << " is not installed";
  const fs::path driver = sourceDir() / "tests" / "e2e" / "xtermjs";
  // The build installs @xterm/headless with npm ci when npm is on the PATH.
  const fs::path modules = PESALIBRA_XTERMJS_MODULES;
  if (!fs::exists(modules / "@xterm" / "headless")) {
    GTEST_SKIP() << "@xterm/headless is not in " << modules << ": install npm and build again";
  }
  const auto expected = expectedOrFail();
  ASSERT_TRUE(expected);
  const fs::path dir = artifactDir("xtermjs");
  const CommandResult driven =
      run({"node", (driver / "drive.js").string(), "--session", (helperDir() / "session.sh").string(), "--keys",
           (helperDir() / "session-keys.txt").string(), "--expected", (helperDir() / "expected_screen.txt").string(),
           "--out", dir.string(), "--", programPath()},
          90s, {"NODE_PATH=" + modules.string()});
  ASSERT_EQ(driven.status, 0) << driven.output;
  auto state = readState(dir / "state.txt");

  const TerminalModel shown = screenFromCapture(readFile(dir / "screen.ans").value_or(""));
  writeFile(dir / "final-screen.txt", formatScreen(shown));
  EXPECT_TRUE(noProblems(screenDifferences(*expected, shown, Blanks::onlyBlack)));

  EXPECT_EQ(state["exited"], "yes") << "the program did not end on Esc with status 0";
  expectProgramEndedCleanly(dir);
  EXPECT_EQ(state["buffer"], "normal") << "alternate screen not left after the end";
  EXPECT_EQ(state["cursor"], "shown") << "cursor not shown after the end";
  EXPECT_TRUE(noProblems(normalScreenProblems(screenFromCapture(readFile(dir / "after.ans").value_or("")))));
  RecordProperty("cursorKeys", state["cursorKeys"]);
}

// ---------------------------------------------------------------------------
// Command-line arguments, byte for byte

struct PtyOutcome {
  int status = -1;
  std::string output;
  bool settingsKept = false;
};

// Runs the program on a fresh 80 x 43 pseudo-terminal of its own, with
// standard input redirected from a pipe that holds `input` from the start
// and is closed once the terminal shows `shownLast` (or after a bounded
// wait); the end of input then ends the program. Returns everything it
// wrote to the terminal, in order.
PtyOutcome runOnPseudoTerminal(const std::vector<std::string>& arguments, const std::string& input,
                               const std::string& shownLast) {
  PtyOutcome result;
  std::array<int, 2> inputPipe{};
  if (pipe2(inputPipe.data(), O_CLOEXEC) != 0) return result;
  if (write(inputPipe[1], input.data(), input.size()) != static_cast<ssize_t>(input.size())) return result;

  std::vector<std::string> argv{programPath()};
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  PtyRun run;
  const bool started = run.start(argv, kColumns, kRows, inputPipe[0]);
  close(inputPipe[0]);
  if (!started) {
    close(inputPipe[1]);
    return result;
  }
  const auto collect = [&](std::string_view bytes) { result.output.append(bytes); };
  waitFor([&] { return !run.readOnce(10, collect) || result.output.find(shownLast) != std::string::npos; }, 10s);
  close(inputPipe[1]);
  const PtyRun::End end = run.waitForEnd(10s, collect);
  result.settingsKept = run.settingsKept();
  result.status = end.ended && end.exited ? end.status : -1;
  return result;
}

TEST(CommandLine, ArgumentsLeaveEveryByteTheSame) {
  // From redirected input every byte is a key, and all of them are there
  // before the program starts, so two runs must write exactly the same bytes.
  const std::string keys = "mario rossi";
  const std::vector<std::vector<std::string>> argumentLists{{"--help", "foo"}, {"-h"}, {"--version"}, {"x", "y", "z"}};
  const PtyOutcome plain = runOnPseudoTerminal({}, keys, "ROSSI");
  ASSERT_EQ(plain.status, 0);
  EXPECT_TRUE(plain.settingsKept);
  ASSERT_NE(plain.output.find("Nome:"), std::string::npos) << "no form in the output";
  ASSERT_NE(plain.output.find("ROSSI"), std::string::npos) << "the typed name is not shown";
  for (const auto& arguments : argumentLists) {
    std::string shown;
    for (const auto& a : arguments) shown += " " + a;
    const PtyOutcome withArguments = runOnPseudoTerminal(arguments, keys, "ROSSI");
    EXPECT_EQ(withArguments.status, 0) << "pesalibra" << shown;
    EXPECT_TRUE(withArguments.settingsKept) << "pesalibra" << shown;
    EXPECT_TRUE(withArguments.output == plain.output)
        << "pesalibra" << shown << " wrote " << withArguments.output.size() << " bytes, without arguments "
        << plain.output.size();
  }
}

}  // namespace
