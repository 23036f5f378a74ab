// The whole program in the X terminal emulators people use: st, urxvt,
// mlterm, lxterminal (VTE), kitty, alacritty and Konsole, each under an X
// server of its own (Xvfb; kitty and alacritty with software GL). The
// scripted session of terminals/session-keys.txt is typed by xdotool, so the
// program reads the terminal's own bytes for each key. Between terminal and
// program sits script(1) on a pty of its own, logging every byte the program
// writes; the screen is read back by replaying that log into a terminal
// model, and must equal terminals/expected_screen.txt. A screenshot of the
// X screen is kept while the form shows and after the end. Then Esc: exit
// status 0, the same stty -g, the normal screen, cursor and autowrap back.
//
// A terminal that is not installed, or that cannot start on this machine,
// is skipped with the reason. The evidence is kept under
// terminals-artifacts/<terminal>/ in the build directory.

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "support/expected_screen.h"
#include "support/process.h"
#include "support/scripted_session.h"
#include "support/support.h"
#include "support/x_display.h"

namespace {

namespace fs = std::filesystem;
using namespace pesalibra::e2e;
using namespace std::chrono_literals;

using Command = std::vector<std::string>;

struct Emulator {
  std::string name;         // the test's name
  std::string executable;   // looked up on PATH
  std::string windowClass;  // as xdotool search --class finds it
  std::vector<std::string> environment;
  // The terminal's command line for an 80 x 43 window running `command`.
  std::function<Command(const Command& command)> commandLine;
};

void PrintTo(const Emulator& emulator, std::ostream* out) { *out << emulator.name; }

Command joined(Command first, const Command& rest) {
  first.insert(first.end(), rest.begin(), rest.end());
  return first;
}

const std::vector<std::string> kSoftwareGl{"LIBGL_ALWAYS_SOFTWARE=1"};

const std::vector<Emulator> kEmulators{
    {"st",
     "stterm",
     "st-256color",
     {},
     [](const Command& c) {
       return joined({"stterm", "-g", "80x43", "-e"}, c);
     }},
    {"urxvt",
     "urxvt",
     "URxvt",
     {},
     [](const Command& c) {
       return joined({"urxvt", "-geometry", "80x43", "-e"}, c);
     }},
    {"mlterm",
     "mlterm",
     "mlterm",
     {},
     [](const Command& c) {
       return joined({"mlterm", "-g", "80x43", "-e"}, c);
     }},
    // lxterminal runs one string as its command.
    {"lxterminal",
     "lxterminal",
     "Lxterminal",
     {},
     [](const Command& c) {
       return Command{"lxterminal", "--no-remote", "--geometry=80x43", "-e", quotedWords(c)};
     }},
    {"kitty", "kitty", "kitty", kSoftwareGl,
     [](const Command& c) {
       return joined({"kitty", "--config", "NONE", "-o", "remember_window_size=no", "-o", "initial_window_width=80c",
                      "-o", "initial_window_height=43c"},
                     c);
     }},
    {"alacritty", "alacritty", "Alacritty", kSoftwareGl,
     [](const Command& c) {
       return joined({"alacritty", "-o", "window.dimensions.columns=80", "-o", "window.dimensions.lines=43", "-e"}, c);
     }},
    {"konsole",
     "konsole",
     "konsole",
     {},
     [](const Command& c) {
       return joined({"konsole", "--nofork", "--hide-menubar", "--hide-tabbar", "-p", "TerminalColumns=80", "-p",
                      "TerminalRows=43", "-e"},
                     c);
     }},
};

// The terminal window, its keys typed by xdotool (to the window under the
// pointer: there is no window manager), its screen read back from the log
// of what the program wrote, replayed into the terminal model.
class LoggedEmulator final : public TerminalUnderTest {
 public:
  LoggedEmulator(const XDisplay& x, fs::path log) : x_(x), log_(std::move(log)) {}

  void type(const std::string& text) override { x_.xdotool({"type", "--delay", "20", text}); }
  void press(const std::string& keyName) override { x_.xdotool({"key", keyName}); }

  // Everything written to the terminal so far, without the line script
  // puts first.
  std::optional<std::string> readScreen() override {
    std::optional<std::string> logged = readFile(log_);
    if (!logged) return logged;
    const std::size_t header = logged->find('\n');
    return header == std::string::npos ? std::string() : logged->substr(header + 1);
  }
  [[nodiscard]] TerminalModel gridOf(std::string_view reading) const override { return replayed(reading).model(); }
  // Every cell the program paints is painted black.
  [[nodiscard]] Blanks blanks() const override { return Blanks::onlyBlack; }

  static TerminalByteStream replayed(std::string_view bytes) {
    TerminalByteStream terminal(kColumns, kRows, TerminalByteStream::Subset::session);
    terminal.feed(bytes);
    return terminal;
  }

 private:
  const XDisplay& x_;
  fs::path log_;
};

// The last lines of a log, for a message.
std::string tail(const fs::path& file) {
  const std::string text = readFile(file).value_or("");
  std::size_t start = text.size();
  for (int lines = 0; lines < 6 && start > 0; ++lines) {
    start = text.rfind('\n', start - 1);
    if (start == std::string::npos) {
      start = 0;
      break;
    }
  }
  return text.substr(start);
}

// Ends session.sh's process group (the program and the hold with it) when
// the test ends: the terminal's going does not end it, since script keeps
// the pty the session runs on. The group is noted while the session runs.
class SessionGroup {
 public:
  explicit SessionGroup(fs::path dir) : dir_(std::move(dir)) {}
  SessionGroup(const SessionGroup&) = delete;
  SessionGroup& operator=(const SessionGroup&) = delete;
  ~SessionGroup() { end(); }

  void end() {
    note();
    if (group_ > 1) kill(-group_, SIGTERM);
    group_ = -1;
    std::error_code ignored;
    fs::remove(dir_ / "session.pid", ignored);
  }

  void note() {
    if (group_ > 1) return;
    const std::string pid = trimmedLineEnds(readFile(dir_ / "session.pid").value_or(""));
    if (!pid.empty()) group_ = getpgid(static_cast<pid_t>(std::stol(pid)));
  }

 private:
  fs::path dir_;
  pid_t group_ = -1;
};

// Directories of the terminal's own for its configuration, cache and state,
// so that nothing one run saves (Konsole keeps its window size) changes the
// next. The runtime directory, where sockets go, needs a short path.
std::vector<std::string> privateDirectories(const fs::path& dir, const fs::path& runtime) {
  std::vector<std::string> variables{"XDG_RUNTIME_DIR=" + runtime.string()};
  for (const char* name : {"XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_DATA_HOME", "XDG_STATE_HOME"}) {
    const fs::path path = dir / "home" / name;
    fs::create_directories(path);
    variables.push_back(std::string(name) + "=" + path.string());
  }
  return variables;
}

class EmulatorSession : public ::testing::TestWithParam<Emulator> {};

TEST_P(EmulatorSession, ShowsTheFormAndGivesTheTerminalBack) {
  const Emulator& emulator = GetParam();
  if (const auto tool = missingTool({emulator.executable, "Xvfb", "xdotool", "script", "import"}); !tool.empty()) {
    GTEST_SKIP() << tool << " is not installed";
  }
  const auto expected = expectedOrFail();
  ASSERT_TRUE(expected);
  const fs::path dir = artifactDir(emulator.name);
  XDisplay x;
  ASSERT_TRUE(x.start(dir)) << x.problem();

  // script, on a pty of its own between the terminal and the program, logs
  // every byte the program writes (-f: as it comes).
  const fs::path log = dir / "pty.log";
  const Command logged{"script", "-q", "-f", "-c", quotedWords(sessionCommand(dir, {"--hold"}, {})), log.string()};
  const ScratchDirectory runtime("pesalibra-run", "/tmp");
  ASSERT_FALSE(runtime.path().empty());
  std::vector<std::string> environment = privateDirectories(dir, runtime.path());
  environment.insert(environment.end(), emulator.environment.begin(), emulator.environment.end());
  environment.emplace_back("SHELL=/bin/sh");
  SessionGroup session(dir);
  XDisplay::Client terminal;
  x.startWindow(terminal, emulator.commandLine(logged), environment, dir / "terminal.log", emulator.windowClass, 60s,
                [&] { session.end(); });
  const std::string& window = terminal.window;
  writeFile(dir / "attempts.txt", terminal.attempts);
  if (window.empty() && terminal.process.ended()) {
    GTEST_SKIP() << emulator.name << " cannot start here:\n"
                 << terminal.attempts << "saying:\n"
                 << tail(dir / "terminal.log") << "\nX server " << x.name() << ": " << tail(dir / "xvfb.log");
  }
  ASSERT_FALSE(window.empty()) << "no " << emulator.name << " window; see " << (dir / "terminal.log");
  x.xdotool({"mousemove", "--window", window, "20", "20"});

  LoggedEmulator screen(x, log);
  const TerminalModel shown = typeSession(screen, *expected, dir);
  session.note();
  EXPECT_TRUE(noProblems(screenDifferences(*expected, shown, Blanks::onlyBlack)));
  EXPECT_TRUE(x.screenshot(dir / (emulator.name + ".png")));
  const TerminalByteStream running = LoggedEmulator::replayed(screen.readScreen().value_or(""));
  EXPECT_TRUE(running.alternateScreen() && !running.cursorShown() && !running.autowrap())
      << "while the form runs: alternate screen on, cursor hidden, autowrap off";

  screen.press("Escape");
  ASSERT_TRUE(waitFor([&] { return statusWritten(dir); }, 30s)) << "the program did not end on Esc";
  expectProgramEndedCleanly(dir);
  std::string after;
  waitFor(
      [&] {
        after = screen.readScreen().value_or("");
        return normalScreenProblems(screen.gridOf(after)).empty();
      },
      10s);
  writeFile(dir / "after-exit.txt", formatScreen(screen.gridOf(after)));
  EXPECT_TRUE(noProblems(normalScreenProblems(screen.gridOf(after))));
  const TerminalByteStream ended = LoggedEmulator::replayed(after);
  EXPECT_TRUE(!ended.alternateScreen() && ended.cursorShown() && ended.autowrap())
      << "after the end: normal screen, cursor shown, autowrap on";
  EXPECT_TRUE(x.screenshot(dir / (emulator.name + "-after-exit.png")));
}

INSTANTIATE_TEST_SUITE_P(Emulators, EmulatorSession, ::testing::ValuesIn(kEmulators),
                         [](const ::testing::TestParamInfo<Emulator>& emulator) { return emulator.param.name; });

}  // namespace
