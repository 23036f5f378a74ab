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
// A terminal whose tools are missing is skipped with the reason. Everything a
// test reads back is kept under terminals-artifacts/ in the build directory.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "e2e/pty_run.h"
#include "e2e/support.h"
#include "e2e/terminal_stream.h"
#include "e2e/tmux_session.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using namespace pesalibra::e2e;
using namespace std::chrono_literals;

constexpr int kRows = 43;
constexpr int kColumns = 80;
constexpr int kBlack = 0;
constexpr int kDefault = -1;  // the terminal's default colour, not set by SGR
constexpr int kOther = 99;    // a colour outside the sixteen (256-colour or RGB)

// ---------------------------------------------------------------------------
// Paths and processes

std::string environmentValue(const char* name) {
  const char* value = std::getenv(name);
  return value == nullptr ? std::string() : std::string(value);
}

// The source tree: from the environment, or else from where this file was
// compiled (tests/e2e/ inside it).
fs::path sourceDir() {
  const std::string fromEnvironment = environmentValue("PESALIBRA_SOURCE_DIR");
  if (!fromEnvironment.empty()) return fromEnvironment;
  return fs::path(__FILE__).parent_path().parent_path().parent_path();
}
fs::path helperDir() { return sourceDir() / "tests" / "e2e" / "terminals"; }

// The first of `tools` that is not installed, or an empty string.
std::string missingTool(const std::vector<std::string>& tools) {
  for (const auto& tool : tools) {
    if (!haveCommand(tool)) return tool;
  }
  return {};
}

void writeFile(const fs::path& path, std::string_view contents) {
  std::ofstream out(path, std::ios::binary);
  out << contents;
}

// A fresh directory for one test's evidence, kept after the test.
fs::path artifactDir(const std::string& name) {
  const fs::path dir = fs::absolute(fs::current_path() / "terminals-artifacts" / name);
  fs::remove_all(dir);
  fs::create_directories(dir);
  return dir;
}

// The terminals are read back through other programs: poll them less often.
bool waitFor(const std::function<bool()>& condition, std::chrono::milliseconds limit) {
  return waitUntil(condition, limit, 20ms);
}

// The environment of this process with `overrides` ("NAME=value") put in.
std::vector<std::string> environmentWith(const std::vector<std::string>& overrides) {
  std::vector<std::string> result;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    const std::string_view item(*entry);
    const bool replaced = std::any_of(overrides.begin(), overrides.end(), [&](const std::string& o) {
      return item.substr(0, item.find('=') + 1) == o.substr(0, o.find('=') + 1);
    });
    if (!replaced) result.emplace_back(item);
  }
  result.insert(result.end(), overrides.begin(), overrides.end());
  return result;
}

std::vector<char*> pointers(std::vector<std::string>& strings) {
  std::vector<char*> result;
  for (auto& s : strings) result.push_back(s.data());
  result.push_back(nullptr);
  return result;
}

// Starts argv[0] (looked up on PATH) with the given descriptors duplicated
// into the child: each pair is (descriptor here, number in the child).
pid_t spawnProcess(std::vector<std::string> argv, const std::vector<std::string>& overrides,
                   const std::vector<std::pair<int, int>>& descriptors) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  for (const auto& [from, to] : descriptors) posix_spawn_file_actions_adddup2(&actions, from, to);
  std::vector<std::string> environment = environmentWith(overrides);
  auto argumentPointers = pointers(argv);
  auto environmentPointers = pointers(environment);
  pid_t pid = -1;
  const int error =
      posix_spawnp(&pid, argv[0].c_str(), &actions, nullptr, argumentPointers.data(), environmentPointers.data());
  posix_spawn_file_actions_destroy(&actions);
  return error == 0 ? pid : -1;
}

// A background process this test started; stopped, by its own id, with the test.
class Child {
 public:
  Child() = default;
  explicit Child(pid_t pid) : pid_(pid) {}
  void adopt(pid_t pid) {
    stop();
    pid_ = pid;
  }
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;
  ~Child() { stop(); }
  [[nodiscard]] bool started() const { return pid_ > 0; }
  void stop() {
    if (pid_ <= 0) return;
    kill(pid_, SIGTERM);
    if (!waitFor([&] { return waitpid(pid_, nullptr, WNOHANG) != 0; }, 5s)) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    pid_ = -1;
  }

 private:
  pid_t pid_ = -1;
};

struct Result {
  int status = -1;
  std::string output;  // standard output and standard error together
};

// Runs a command to its end (killed after `limit`), with no input.
Result run(const std::vector<std::string>& argv, const std::vector<std::string>& overrides = {},
           std::chrono::milliseconds limit = 30s) {
  Result result;
  std::array<int, 2> pipeEnds{};
  if (pipe2(pipeEnds.data(), O_CLOEXEC) != 0) return result;
  const int nothing = open("/dev/null", O_RDONLY | O_CLOEXEC);
  const pid_t pid = spawnProcess(argv, overrides, {{nothing, 0}, {pipeEnds[1], 1}, {pipeEnds[1], 2}});
  close(nothing);
  close(pipeEnds[1]);
  if (pid < 0) {
    close(pipeEnds[0]);
    result.output = "cannot start " + argv[0];
    return result;
  }
  const auto deadline = std::chrono::steady_clock::now() + limit;
  std::array<char, 4096> buffer{};
  for (;;) {
    pollfd readable{pipeEnds[0], POLLIN, 0};
    if (std::chrono::steady_clock::now() > deadline) {
      kill(pid, SIGKILL);
      break;
    }
    if (poll(&readable, 1, 100) <= 0) continue;
    const ssize_t got = read(pipeEnds[0], buffer.data(), buffer.size());
    if (got <= 0) break;
    result.output.append(buffer.data(), static_cast<std::size_t>(got));
  }
  close(pipeEnds[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return result;
}

std::string trimmed(std::string text) {
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ')) text.pop_back();
  return text;
}

// ---------------------------------------------------------------------------
// Screens

struct Cell {
  char32_t glyph = U' ';
  int foreground = kDefault;
  int background = kDefault;
  bool bold = false;
};

using Grid = std::array<std::array<Cell, kColumns>, kRows>;

std::u32string decodeUtf8(std::string_view bytes) {
  std::u32string out;
  for (std::size_t i = 0; i < bytes.size();) {
    const auto lead = static_cast<unsigned char>(bytes[i]);
    const int length = lead < 0x80 ? 1 : lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
    char32_t code = length == 1 ? lead : static_cast<char32_t>(lead & (0x7F >> length));
    for (int k = 1; k < length && i + static_cast<std::size_t>(k) < bytes.size(); ++k) {
      code = (code << 6) | (static_cast<unsigned char>(bytes[i + static_cast<std::size_t>(k)]) & 0x3Fu);
    }
    out += code;
    i += static_cast<std::size_t>(length);
  }
  return out;
}

std::string encodeUtf8(char32_t code) { return TerminalStream::utf8(std::u32string_view(&code, 1)); }

// ANSI colour order (red in bit 0) to PC order (blue in bit 0).
int pcFromAnsi(int ansi) { return (ansi & 8) | ((ansi & 1) << 2) | (ansi & 2) | ((ansi & 4) >> 2); }

struct Attributes {
  int foreground = kDefault;
  int background = kDefault;
  bool bold = false;
};

// One SGR sequence's parameters (as in "0;31;40") applied to `attributes`.
void applySgr(std::string_view parameters, Attributes& attributes) {
  std::vector<int> values;
  std::string current;
  for (const char c : std::string(parameters) + ";") {
    if (c == ';' || c == ':') {
      values.push_back(current.empty() ? 0 : std::stoi(current));
      current.clear();
    } else {
      current += c;
    }
  }
  for (std::size_t i = 0; i < values.size(); ++i) {
    const int v = values[i];
    if (v == 0) {
      attributes = {};
    } else if (v == 1) {
      attributes.bold = true;
    } else if (v == 22) {
      attributes.bold = false;
    } else if (v >= 30 && v <= 37) {
      attributes.foreground = pcFromAnsi(v - 30);
    } else if (v >= 90 && v <= 97) {
      attributes.foreground = pcFromAnsi(v - 90 + 8);
    } else if (v == 39) {
      attributes.foreground = kDefault;
    } else if (v >= 40 && v <= 47) {
      attributes.background = pcFromAnsi(v - 40);
    } else if (v >= 100 && v <= 107) {
      attributes.background = pcFromAnsi(v - 100 + 8);
    } else if (v == 49) {
      attributes.background = kDefault;
    } else if (v == 38 || v == 48) {
      int colour = kOther;
      if (i + 2 < values.size() && values[i + 1] == 5) {
        colour = values[i + 2] < 16 ? pcFromAnsi(values[i + 2]) : kOther;
        i += 2;
      } else if (i + 4 < values.size() && values[i + 1] == 2) {
        i += 4;
      }
      (v == 38 ? attributes.foreground : attributes.background) = colour;
    }
  }
}

// A screen written as lines of UTF-8 text with SGR sequences, as tmux's
// capture-pane -e, xterm's print-immediate and drive.js produce it. SGR state
// carries over from one line to the next (tmux relies on that); any other
// escape sequence, carriage returns and missing cells are blanks.
Grid parseAnsiScreen(std::string_view bytes) {
  Grid grid{};
  Attributes attributes;
  int row = 0;
  int column = 0;
  const std::u32string text = decodeUtf8(bytes);
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char32_t c = text[i];
    if (c == U'\x1b' && i + 1 < text.size()) {
      if (text[i + 1] == U'[') {
        std::size_t end = i + 2;
        while (end < text.size() && (text[end] < 0x40 || text[end] > 0x7E)) ++end;
        if (end < text.size() && text[end] == U'm') {
          std::string parameters;
          for (std::size_t k = i + 2; k < end; ++k) parameters += static_cast<char>(text[k]);
          applySgr(parameters, attributes);
        }
        i = end;
      } else {
        std::size_t end = i + 1;  // ESC, intermediates, one final byte
        while (end < text.size() && text[end] >= 0x20 && text[end] <= 0x2F) ++end;
        i = end;
      }
    } else if (c == U'\n') {
      ++row;
      column = 0;
    } else if (c >= 0x20 && c != 0x7F) {
      if (row < kRows && column < kColumns) {
        grid[static_cast<std::size_t>(row)][static_cast<std::size_t>(column)] =
            Cell{c, attributes.foreground, attributes.background, attributes.bold};
      }
      ++column;
    }
  }
  return grid;
}

std::string rowText(const Grid& grid, int row) {
  std::string out;
  for (const Cell& cell : grid[static_cast<std::size_t>(row)]) out += encodeUtf8(cell.glyph);
  return trimmed(out);
}

char colourDigit(int colour) {
  if (colour == kDefault) return '-';
  if (colour < 0 || colour > 15) return '*';
  return "0123456789ABCDEF"[colour];
}

// A grid in the form of expected_screen.txt (background and bold noted in
// two more sections), to put beside the expected file.
std::string formatGrid(const Grid& grid) {
  std::string out = "text\n";
  for (const auto& row : grid) {
    out += '|';
    for (const Cell& cell : row) out += encodeUtf8(cell.glyph);
    out += "|\n";
  }
  for (const char* section : {"colours", "backgrounds", "bold"}) {
    out += std::string(section) + "\n";
    for (const auto& row : grid) {
      out += '|';
      for (const Cell& cell : row) {
        const std::string_view name(section);
        if (name == "colours") {
          out += cell.glyph == U' ' ? ' ' : colourDigit(cell.foreground);
        } else if (name == "backgrounds") {
          out += colourDigit(cell.background);
        } else {
          out += cell.bold ? 'b' : ' ';
        }
      }
      out += "|\n";
    }
  }
  return out;
}

// expected_screen.txt: glyphs, and the PC colour of every glyph that is not
// a space (std::nullopt for blanks, whose foreground cannot be seen).
struct ExpectedScreen {
  std::array<std::u32string, kRows> text;
  std::array<std::array<std::optional<int>, kColumns>, kRows> colour;
};

std::optional<ExpectedScreen> loadExpectedScreen(std::string& problem) {
  const auto contents = readFile(helperDir() / "expected_screen.txt");
  if (!contents) {
    problem = "cannot read " + (helperDir() / "expected_screen.txt").string();
    return std::nullopt;
  }
  std::vector<std::string> lines;
  std::stringstream in(*contents);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  const auto section = [&](const std::string& name) -> std::vector<std::u32string> {
    const auto start = std::find(lines.begin(), lines.end(), name);
    std::vector<std::u32string> rows;
    for (auto it = start == lines.end() ? start : start + 1; it != lines.end() && rows.size() < kRows; ++it) {
      const std::u32string row = decodeUtf8(*it);
      if (row.size() != kColumns + 2 || row.front() != U'|' || row.back() != U'|') break;
      rows.push_back(row.substr(1, kColumns));
    }
    return rows;
  };
  const auto text = section("text");
  const auto colours = section("colours");
  if (text.size() != kRows || colours.size() != kRows) {
    problem = "expected_screen.txt needs 43 text and 43 colour rows of 80 cells";
    return std::nullopt;
  }
  ExpectedScreen expected;
  for (std::size_t r = 0; r < kRows; ++r) {
    expected.text[r] = text[r];
    for (std::size_t c = 0; c < kColumns; ++c) {
      const char32_t digit = colours[r][c];
      if (digit == U' ') continue;
      const auto position = std::u32string_view(U"0123456789ABCDEF").find(digit);
      if (position == std::u32string_view::npos) {
        problem = "bad colour digit in expected_screen.txt";
        return std::nullopt;
      }
      expected.colour[r][c] = static_cast<int>(position);
    }
  }
  return expected;
}

// How a blank cell's background may read back. Where a terminal's read-back
// gives every cell, a blank must be black. tmux's capture-pane and xterm's
// print leave out the blanks at the end of a row, which then read as the
// default background; GNU screen erases in its default background (its
// "bce" is off), so blanks the program never rewrites stay in that.
enum class Blanks { kOnlyBlack, kBlackOrDefault };

// Empty when `shown` is the expected screen. Every glyph must match, and show
// its colour, not bold, on black. Otherwise: the rows that differ, expected
// and shown, and the first cells that differ.
std::string screenDifferences(const ExpectedScreen& expected, const Grid& shown,
                              Blanks blanks = Blanks::kBlackOrDefault) {
  std::ostringstream rows;
  std::ostringstream cells;
  int count = 0;
  for (std::size_t r = 0; r < kRows; ++r) {
    bool rowDiffers = false;
    for (std::size_t c = 0; c < kColumns; ++c) {
      const Cell& cell = shown[r][c];
      const char32_t glyph = expected.text[r][c];
      const auto& colour = expected.colour[r][c];
      const bool same =
          cell.glyph == glyph &&
          (colour ? cell.foreground == *colour && cell.background == kBlack && !cell.bold
                  : cell.background == kBlack || (blanks == Blanks::kBlackOrDefault && cell.background == kDefault));
      if (same) continue;
      rowDiffers = true;
      if (++count <= 8) {
        cells << "  row " << r + 1 << " column " << c + 1 << ": expected '" << encodeUtf8(glyph) << "'";
        if (colour) cells << " in colour " << colourDigit(*colour);
        cells << ", shown '" << encodeUtf8(cell.glyph) << "' in colour " << colourDigit(cell.foreground) << " on "
              << colourDigit(cell.background) << (cell.bold ? " bold" : "") << "\n";
      }
    }
    if (rowDiffers) {
      std::string wanted;
      for (const char32_t c : expected.text[r]) wanted += encodeUtf8(c);
      rows << "  row " << r + 1 << " expected |" << trimmed(wanted) << "|\n"
           << "  row " << r + 1 << " shown    |" << rowText(shown, static_cast<int>(r)) << "|\n";
    }
  }
  if (count == 0) return {};
  return std::to_string(count) + " cells differ from expected_screen.txt\n" + rows.str() + cells.str();
}

// After the program has ended: the normal screen as the session script left
// it, its two lines one under the other and nothing of the form.
std::string normalScreenProblems(const Grid& shown) {
  std::ostringstream out;
  if (rowText(shown, 0) != "before pesalibra" || rowText(shown, 1) != "after pesalibra") {
    out << "rows 1 and 2 show '" << rowText(shown, 0) << "' and '" << rowText(shown, 1)
        << "', not the lines the shell wrote before and after the program\n";
  }
  for (int r = 2; r < kRows; ++r) {
    if (!rowText(shown, r).empty()) out << "row " << r + 1 << " is not blank: '" << rowText(shown, r) << "'\n";
  }
  return out.str();
}

// A list of problems as a test result: success when there are none.
::testing::AssertionResult noProblems(const std::string& problems) {
  if (problems.empty()) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << problems;
}

// ---------------------------------------------------------------------------
// The scripted session

struct SessionKey {
  bool text = false;  // characters to type, else one named key
  std::string value;
};

std::vector<SessionKey> sessionKeys() {
  std::vector<SessionKey> keys;
  std::stringstream in(readFile(helperDir() / "session-keys.txt").value_or(""));
  for (std::string line; std::getline(in, line);) {
    if (line.rfind("text ", 0) == 0) keys.push_back({true, line.substr(5)});
    if (line.rfind("key ", 0) == 0) keys.push_back({false, line.substr(4)});
  }
  return keys;
}

// A terminal with the program running in it.
class TerminalUnderTest {
 public:
  virtual ~TerminalUnderTest() = default;
  virtual void type(const std::string& text) = 0;
  virtual void press(const std::string& keyName) = 0;  // "Up", "Down", "Escape"
  // The screen as text with SGR colours, as the terminal itself keeps it.
  virtual std::optional<std::string> readScreen() = 0;
};

// Reads the screen back until it shows `expected` or `limit` has passed;
// returns the last reading (kept in `dir` under `name`).
Grid awaitScreen(TerminalUnderTest& terminal, const ExpectedScreen& expected, const fs::path& dir,
                 const std::string& name, std::chrono::milliseconds limit) {
  std::string last;
  waitFor(
      [&] {
        last = terminal.readScreen().value_or("");
        return screenDifferences(expected, parseAnsiScreen(last)).empty();
      },
      limit);
  writeFile(dir / (name + ".ans"), last);
  const Grid grid = parseAnsiScreen(last);
  writeFile(dir / (name + ".txt"), formatGrid(grid));
  return grid;
}

// Waits for the form, types the session, and returns the screen then.
Grid typeSession(TerminalUnderTest& terminal, const ExpectedScreen& expected, const fs::path& dir) {
  const bool formShown = waitFor(
      [&] {
        const Grid grid = parseAnsiScreen(terminal.readScreen().value_or(""));
        return rowText(grid, 0) == " * Pesalibra *" && rowText(grid, 5).find("Nome:") != std::string::npos;
      },
      15s);
  EXPECT_TRUE(formShown) << "the form did not appear";
  for (const auto& key : sessionKeys()) {
    if (key.text) {
      terminal.type(key.value);
    } else {
      terminal.press(key.value);
    }
  }
  return awaitScreen(terminal, expected, dir, "final-screen", 15s);
}

// What session.sh left behind once the program had ended.
void expectProgramEndedCleanly(const fs::path& dir) {
  EXPECT_EQ(trimmed(readFile(dir / "status").value_or("none")), "0") << "exit status";
  const auto before = readFile(dir / "stty-before");
  const auto after = readFile(dir / "stty-after");
  ASSERT_TRUE(before && after);
  EXPECT_EQ(trimmed(*after), trimmed(*before)) << "terminal settings (stty -g) before and after the program";
}

bool statusWritten(const fs::path& dir) { return fs::exists(dir / "status"); }

std::vector<std::string> sessionCommand(const fs::path& dir, const std::vector<std::string>& options,
                                        const std::vector<std::string>& programArguments) {
  std::vector<std::string> command{"sh", (helperDir() / "session.sh").string()};
  command.insert(command.end(), options.begin(), options.end());
  command.push_back(dir.string());
  command.push_back(programPath());
  command.insert(command.end(), programArguments.begin(), programArguments.end());
  return command;
}

std::optional<ExpectedScreen> expectedOrFail() {
  std::string problem;
  auto expected = loadExpectedScreen(problem);
  if (!expected) ADD_FAILURE() << problem;
  return expected;
}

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

  const Grid shown = typeSession(pane, *expected, dir);
  EXPECT_TRUE(noProblems(screenDifferences(*expected, shown)));
  EXPECT_EQ(pane.modes(), "1 0") << "while the form runs: alternate screen on, cursor hidden";

  pane.press("Escape");
  ASSERT_TRUE(waitFor([&] { return statusWritten(dir); }, 10s)) << "the program did not end on Esc";
  expectProgramEndedCleanly(dir);
  EXPECT_EQ(pane.modes(), "0 1") << "after the end: alternate screen left, cursor shown";
  const std::string after = pane.readScreen().value_or("");
  writeFile(dir / "after-exit.ans", after);
  EXPECT_TRUE(noProblems(normalScreenProblems(parseAnsiScreen(after))));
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
    ~Cleanup() { run({"screen", "-S", sessionName, "-X", "quit"}, {"SCREENDIR=" + socketDir}); }
  } cleanup{socketDir, sessionName};

  TmuxSession tmux;
  std::vector<std::string> command{
      "env", "SCREENDIR=" + socketDir, "screen", "-U", "-c", (helperDir() / "screenrc").string(), "-S", sessionName};
  const auto session = sessionCommand(dir, {"--hold"}, {});
  command.insert(command.end(), session.begin(), session.end());
  ASSERT_TRUE(startInTmux(tmux, command));
  TmuxPane pane(tmux);

  const Grid shown = typeSession(pane, *expected, dir);
  EXPECT_TRUE(noProblems(screenDifferences(*expected, shown)));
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
        return normalScreenProblems(parseAnsiScreen(after)).empty();
      },
      5s);
  writeFile(dir / "after-exit.ans", after);
  EXPECT_TRUE(restored);
  EXPECT_TRUE(noProblems(normalScreenProblems(parseAnsiScreen(after))));
  EXPECT_EQ(pane.modes().substr(1), " 1") << "after the end: cursor shown";
}

// ---------------------------------------------------------------------------
// xterm under Xvfb

// A binary PPM (P6) picture.
struct Picture {
  int width = 0;
  int height = 0;
  std::string pixels;  // RGB bytes, row by row
  [[nodiscard]] std::uint32_t at(int x, int y) const {
    const auto i = static_cast<std::size_t>((y * width + x) * 3);
    return static_cast<std::uint32_t>(static_cast<unsigned char>(pixels[i])) << 16 |
           static_cast<std::uint32_t>(static_cast<unsigned char>(pixels[i + 1])) << 8 |
           static_cast<unsigned char>(pixels[i + 2]);
  }
};

std::optional<Picture> readPpm(const std::string& bytes) {
  // Header: "P6", width, height, maximum value, each after blanks and
  // "#" comments, then one blank byte and the pixels.
  std::size_t at = 0;
  const auto token = [&] {
    for (;;) {
      while (at < bytes.size() && std::isspace(static_cast<unsigned char>(bytes[at])) != 0) ++at;
      if (at < bytes.size() && bytes[at] == '#') {
        at = bytes.find('\n', at);
        if (at == std::string::npos) at = bytes.size();
        continue;
      }
      break;
    }
    const std::size_t start = at;
    while (at < bytes.size() && std::isspace(static_cast<unsigned char>(bytes[at])) == 0) ++at;
    return bytes.substr(start, at - start);
  };
  if (token() != "P6") return std::nullopt;
  Picture picture;
  picture.width = std::atoi(token().c_str());
  picture.height = std::atoi(token().c_str());
  if (token() != "255" || picture.width <= 0 || picture.height <= 0) return std::nullopt;
  picture.pixels = bytes.substr(std::min(at + 1, bytes.size()));
  if (picture.pixels.size() < static_cast<std::size_t>(picture.width) * static_cast<std::size_t>(picture.height) * 3) {
    return std::nullopt;
  }
  return picture;
}

// The xterm palette entries the form uses, set explicitly so that the
// picture can be checked pixel by pixel.
constexpr std::uint32_t kPixelBlack = 0x000000;
constexpr std::uint32_t kPixelRed = 0xCD0000;        // SGR 31, PC 4
constexpr std::uint32_t kPixelLightGrey = 0xE5E5E5;  // SGR 37, PC 7
constexpr std::uint32_t kPixelLightRed = 0xFF0000;   // SGR 91, PC 12
constexpr std::uint32_t kPixelLightBlue = 0x5C5CFF;  // SGR 94, PC 9

class Xterm final : public TerminalUnderTest {
 public:
  Xterm(std::string display, fs::path printDir) : display_(std::move(display)), printDir_(std::move(printDir)) {}

  void type(const std::string& text) override { xdotool({"type", "--delay", "20", text}); }
  void press(const std::string& keyName) override { xdotool({"key", keyName}); }

  // F12 is bound to print-immediate: xterm writes the screen with SGR
  // attributes to a new file named by a timestamp.
  std::optional<std::string> readScreen() override {
    std::error_code ignored;
    for (const auto& entry : fs::directory_iterator(printDir_, ignored)) fs::remove(entry.path(), ignored);
    xdotool({"key", "F12"});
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

  Result xdotool(std::vector<std::string> arguments) const {
    arguments.insert(arguments.begin(), "xdotool");
    return run(arguments, {"DISPLAY=" + display_});
  }

 private:
  std::string display_;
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
        out << "row " << row << " has " << count << " pixels of colour #" << std::hex << colour << std::dec << "\n";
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
        out << "row " << row << (present ? " shows" : " lacks") << " colour #" << std::hex << c << std::dec << "\n";
      }
    }
  }
  return out.str();
}

// Starts an X server of the test's own; Xvfb picks a free display and
// writes its number to descriptor 3. The display name, or empty.
std::string startXvfb(Child& xvfb, const fs::path& dir) {
  std::array<int, 2> displayPipe{};
  if (pipe2(displayPipe.data(), O_CLOEXEC) != 0) return {};
  const int log = open((dir / "xvfb.log").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  xvfb.adopt(spawnProcess({"Xvfb", "-displayfd", "3", "-screen", "0", "1280x1024x24", "-nolisten", "tcp"}, {},
                          {{log, 1}, {log, 2}, {displayPipe[1], 3}}));
  close(displayPipe[1]);
  close(log);
  std::string number;
  waitFor(
      [&] {
        pollfd readable{displayPipe[0], POLLIN, 0};
        std::array<char, 16> buffer{};
        if (!xvfb.started() || poll(&readable, 1, 0) <= 0) return !xvfb.started();
        const ssize_t got = read(displayPipe[0], buffer.data(), buffer.size());
        if (got <= 0) return true;
        number.append(buffer.data(), static_cast<std::size_t>(got));
        return number.find('\n') != std::string::npos;
      },
      15s);
  close(displayPipe[0]);
  number = trimmed(number);
  return number.empty() ? std::string() : ":" + number;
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

  Child xvfb;
  const std::string display = startXvfb(xvfb, dir);
  ASSERT_FALSE(display.empty()) << "Xvfb gave no display number; see " << (dir / "xvfb.log");

  std::vector<std::string> command{"xterm", "-display", display, "-geometry", "80x43+0+0", "-u8",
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
  const int xtermLog = open((dir / "xterm.log").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  const int nothing = open("/dev/null", O_RDONLY | O_CLOEXEC);
  Child xterm(spawnProcess(command, {"DISPLAY=" + display}, {{nothing, 0}, {xtermLog, 1}, {xtermLog, 2}}));
  close(xtermLog);
  close(nothing);
  ASSERT_TRUE(xterm.started());

  std::string window;
  waitFor(
      [&] {
        window =
            trimmed(run({"xdotool", "search", "--onlyvisible", "--class", "XTerm"}, {"DISPLAY=" + display}).output);
        return !window.empty() && window.find('\n') == std::string::npos;
      },
      15s);
  ASSERT_FALSE(window.empty()) << "no xterm window; see " << (dir / "xterm.log");
  Xterm terminal(display, printDir);
  // Keys go by XTEST to the window under the pointer.
  terminal.xdotool({"mousemove", "--window", window, "10", "10"});

  const Grid shown = typeSession(terminal, *expected, dir);
  EXPECT_TRUE(noProblems(screenDifferences(*expected, shown)));

  // The window as it looks, kept as a PNG; its pixels checked through a PPM.
  ASSERT_EQ(run({"xwd", "-display", display, "-id", window, "-nobdrs", "-silent", "-out", (dir / "xterm.xwd").string()})
                .status,
            0);
  ASSERT_EQ(run({"convert", (dir / "xterm.xwd").string(), (dir / "xterm.png").string()}).status, 0);
  ASSERT_EQ(run({"convert", (dir / "xterm.png").string(), (dir / "xterm.ppm").string()}).status, 0);
  fs::remove(dir / "xterm.xwd");
  const auto picture = readPpm(readFile(dir / "xterm.ppm").value_or(""));
  ASSERT_TRUE(picture) << "unreadable " << (dir / "xterm.ppm");
  const int width = picture->width;
  const int height = picture->height;
  constexpr int kBorder = 2;
  const int cellWidth = (width - 2 * kBorder) / kColumns;
  const int cellHeight = (height - 2 * kBorder) / kRows;
  ASSERT_TRUE(cellWidth > 0 && cellHeight > 0 && cellWidth * kColumns + 2 * kBorder == width &&
              cellHeight * kRows + 2 * kBorder == height)
      << "window " << width << "x" << height << " is not 80 x 43 cells";
  EXPECT_TRUE(noProblems(pictureProblems(*picture, kBorder, kBorder, cellWidth, cellHeight)))
      << "see " << (dir / "xterm.png");

  terminal.press("Escape");
  ASSERT_TRUE(waitFor([&] { return statusWritten(dir); }, 10s)) << "the program did not end on Esc";
  expectProgramEndedCleanly(dir);
  // xterm's own answers to DECRQM: cursor (?25) set, alternate screen (?1049) reset.
  const std::string modes = readFile(dir / "modes").value_or("");
  EXPECT_NE(modes.find("\x1b[?25;1$y"), std::string::npos) << "cursor not shown after the end";
  EXPECT_NE(modes.find("\x1b[?1049;2$y"), std::string::npos) << "alternate screen not left after the end";
  const std::string after = terminal.readScreen().value_or("");
  writeFile(dir / "after-exit.ans", after);
  EXPECT_TRUE(noProblems(normalScreenProblems(parseAnsiScreen(after))));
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
  if (!fs::exists(driver / "node_modules" / "@xterm" / "headless")) {
    GTEST_SKIP() << "@xterm/headless is not installed: run npm ci in " << driver;
  }
  const auto expected = expectedOrFail();
  ASSERT_TRUE(expected);
  const fs::path dir = artifactDir("xtermjs");
  const Result driven =
      run({"node", (driver / "drive.js").string(), "--session", (helperDir() / "session.sh").string(), "--keys",
           (helperDir() / "session-keys.txt").string(), "--expected", (helperDir() / "expected_screen.txt").string(),
           "--out", dir.string(), "--", programPath()},
          {}, 90s);
  ASSERT_EQ(driven.status, 0) << driven.output;
  auto state = readState(dir / "state.txt");

  const Grid shown = parseAnsiScreen(readFile(dir / "screen.ans").value_or(""));
  writeFile(dir / "final-screen.txt", formatGrid(shown));
  EXPECT_TRUE(noProblems(screenDifferences(*expected, shown, Blanks::kOnlyBlack)));

  EXPECT_EQ(state["exited"], "yes") << "the program did not end on Esc with status 0";
  expectProgramEndedCleanly(dir);
  EXPECT_EQ(state["buffer"], "normal") << "alternate screen not left after the end";
  EXPECT_EQ(state["cursor"], "shown") << "cursor not shown after the end";
  EXPECT_TRUE(noProblems(normalScreenProblems(parseAnsiScreen(readFile(dir / "after.ans").value_or("")))));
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
