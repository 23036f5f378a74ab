// The console on a real terminal: the console driver runs in a tmux pane
// (tmux makes its own pseudo-terminals, so no terminal is needed around the
// test), and what the pane shows, its modes and the exit status are read back.
// Without a terminal at all the driver runs under setsid.

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <ostream>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#ifndef PESALIBRA_CONSOLE_DRIVER
#error "PESALIBRA_CONSOLE_DRIVER must name the console driver executable"
#endif

namespace {

using namespace std::chrono_literals;

const std::string driver = PESALIBRA_CONSOLE_DRIVER;
const std::regex reportLine("Illegal function call in module PESALIB  at address [0-9A-F]{4}:[0-9A-F]{4}");

struct CommandResult {
  int status = -1;
  std::string output;
};

// Runs a shell command with no input; its exit status and standard output.
CommandResult runCommand(const std::string& command) {
  CommandResult result;
  FILE* pipe = popen((command + " </dev/null").c_str(), "r");
  if (pipe == nullptr) return result;
  std::array<char, 4096> buffer{};
  std::size_t got = 0;
  while ((got = fread(buffer.data(), 1, buffer.size(), pipe)) > 0) result.output.append(buffer.data(), got);
  const int status = pclose(pipe);
  result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return result;
}

bool haveCommand(const std::string& name) { return runCommand("command -v " + name + " >/dev/null 2>&1").status == 0; }

std::string shellQuoted(const std::string& text) {
  std::string out = "'";
  for (const char c : text) {
    if (c == '\'') {
      out += "'\\''";
    } else {
      out += c;
    }
  }
  return out + "'";
}

bool waitUntil(const std::function<bool()>& condition, std::chrono::milliseconds limit = 5000ms) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!condition()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(10ms);
  }
  return true;
}

// One cell of a captured line: its glyph and the SGR colours in force.
struct ShownCell {
  std::string glyph;
  int foreground = 39;
  int background = 49;
};

// The SGR state carries from line to line: capture-pane -e writes one stream.
std::vector<std::vector<ShownCell>> parseCapture(const std::vector<std::string>& lines) {
  std::vector<std::vector<ShownCell>> screen;
  int foreground = 39;
  int background = 49;
  for (const std::string& line : lines) {
    std::vector<ShownCell>& cells = screen.emplace_back();
    std::size_t i = 0;
    while (i < line.size()) {
      if (line[i] == '\x1b' && i + 1 < line.size() && line[i + 1] == '[') {
        const std::size_t end = line.find('m', i + 2);
        if (end == std::string::npos) break;
        std::stringstream parameters(line.substr(i + 2, end - i - 2));
        std::string parameter;
        while (std::getline(parameters, parameter, ';')) {
          const int code = parameter.empty() ? 0 : std::stoi(parameter);
          if (code == 0) {
            foreground = 39;
            background = 49;
          } else if ((code >= 30 && code <= 39) || (code >= 90 && code <= 97)) {
            foreground = code;
          } else if ((code >= 40 && code <= 49) || (code >= 100 && code <= 107)) {
            background = code;
          }
        }
        i = end + 1;
        continue;
      }
      const auto lead = static_cast<unsigned char>(line[i]);
      const std::size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
      cells.push_back({line.substr(i, length), foreground, background});
      i += length;
    }
  }
  return screen;
}

std::string textOf(const std::vector<ShownCell>& cells) {
  std::string text;
  for (const ShownCell& cell : cells) text += cell.glyph;
  return text;
}

class TerminalTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!haveCommand("tmux")) GTEST_SKIP() << "tmux is not installed; the terminal tests need it";
    std::string pattern = (std::filesystem::temp_directory_path() / "pesalibra-e2e-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    directory_ = pattern;
    // A server of its own, its socket in the test's directory.
    socket_ = path("tmux.socket");
  }

  void TearDown() override {
    if (!socket_.empty()) tmux("kill-server 2>/dev/null");
    if (!directory_.empty()) std::filesystem::remove_all(directory_);
  }

  std::string path(const std::string& name) const { return (directory_ / name).string(); }

  CommandResult tmux(const std::string& arguments) {
    return runCommand("tmux -S " + shellQuoted(socket_) + " -f /dev/null " + arguments);
  }

  // Starts a pane of this size running `script` with sh, with no key delay.
  // The script runs in the test's directory, with $driver naming the driver.
  void startPane(int columns, int rows, const std::string& script) {
    std::ofstream(path("run.sh")) << "ulimit -c 0\ncd " << shellQuoted(directory_.string())
                                  << "\nexport driver=" << shellQuoted(driver) << "\n"
                                  << script;
    const CommandResult started =
        tmux("start-server \\; set -s escape-time 0 \\; new-session -d -x " + std::to_string(columns) + " -y " +
             std::to_string(rows) + " " + shellQuoted("sh " + path("run.sh")));
    ASSERT_EQ(started.status, 0) << started.output;
  }

  // The usual run: the settings before and after, the driver's pid (the
  // inner shell execs it) and its exit status.
  void startDriver(int columns, int rows, const std::string& redirection = "") {
    startPane(columns, rows,
              "stty -g > before\n"
              "sh -c 'echo $$ > pid; exec \"$0\"' \"$driver\" " +
                  redirection +
                  "\n"
                  "status=$?\n"
                  "stty -g > after\n"
                  "echo $status > status\n"
                  "exec sleep 600\n");
  }

  std::optional<std::string> readFile(const std::string& name) const {
    std::ifstream in(path(name));
    if (!in) return std::nullopt;
    std::stringstream content;
    content << in.rdbuf();
    std::string text = content.str();
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
    return text;
  }

  std::optional<std::string> waitForFile(const std::string& name, std::chrono::milliseconds limit = 5000ms) {
    std::optional<std::string> content;
    // A file being written can be there and still empty.
    waitUntil([&] { return (content = readFile(name)).has_value() && !content->empty(); }, limit);
    return content;
  }

  pid_t driverPid() {
    const std::optional<std::string> pid = waitForFile("pid");
    return pid && !pid->empty() ? static_cast<pid_t>(std::stol(*pid)) : -1;
  }

  std::vector<std::string> screenLines(bool escapes = false) {
    std::vector<std::string> lines;
    std::stringstream out(tmux(std::string("capture-pane -p") + (escapes ? " -e" : "")).output);
    std::string line;
    while (std::getline(out, line)) lines.push_back(line);
    return lines;
  }

  std::string row(int number) {
    const std::vector<std::string> lines = screenLines();
    return number <= static_cast<int>(lines.size()) ? lines[static_cast<std::size_t>(number - 1)] : "";
  }

  bool screenShows(const std::string& text) {
    for (const std::string& line : screenLines()) {
      if (line.find(text) != std::string::npos) return true;
    }
    return false;
  }

  bool waitForScreen(const std::string& text) {
    return waitUntil([&] { return screenShows(text); });
  }

  // "1 0": alternate screen on, cursor hidden.
  std::string paneModes() {
    std::string modes = tmux("display -p '#{alternate_on} #{cursor_flag}'").output;
    while (!modes.empty() && modes.back() == '\n') modes.pop_back();
    return modes;
  }

  std::string paneSettings() {
    std::string tty = tmux("display -p '#{pane_tty}'").output;
    while (!tty.empty() && tty.back() == '\n') tty.pop_back();
    std::string settings = " " + runCommand("stty -F " + tty + " -a").output + " ";
    for (char& c : settings) {
      if (c == '\n' || c == ';') c = ' ';
    }
    return settings;
  }

  void sendHex(const std::string& bytes) { tmux("send-keys -H " + bytes); }

  void expectTerminalGivenBack() {
    EXPECT_EQ(readFile("after"), readFile("before")) << "terminal settings not restored";
    EXPECT_EQ(paneModes(), "0 1") << "alternate screen still on or cursor hidden";
  }

  std::string socket_;
  std::filesystem::path directory_;
};

TEST_F(TerminalTest, DrawsColoursAndGlyphsWithTheCursorHiddenAndGivesTheTerminalBackOnEsc) {
  startDriver(80, 43);
  ASSERT_TRUE(waitForScreen("Console driver ready"));
  EXPECT_EQ(paneModes(), "1 0");

  struct RowCase {
    int row;
    std::string text;
    int foreground;
  };
  const std::vector<RowCase> rows = {
      {1, "Console driver ready", 37},
      {2, "\u2554\u2550\u2550\u2550\u2557 light red box \u2591\u2592\u2593\u2588", 91},
      {3, "light blue \u00DF\u00B5\u03B5\u2219\u00B7\u263A\u2190\u2302", 94},
      {4, "red \u255A\u2550\u2550\u2550\u255D", 31},
      {43, "bottom row", 37},
  };
  const std::vector<std::vector<ShownCell>> screen = parseCapture(screenLines(true));
  ASSERT_EQ(screen.size(), 43U);
  for (const RowCase& c : rows) {
    const std::vector<ShownCell>& cells = screen[static_cast<std::size_t>(c.row - 1)];
    EXPECT_EQ(textOf(cells).substr(0, c.text.size()), c.text) << "row " << c.row;
    for (const ShownCell& cell : cells) {
      if (cell.glyph == " ") continue;
      EXPECT_EQ(cell.foreground, c.foreground) << "row " << c.row << " glyph " << cell.glyph;
      EXPECT_EQ(cell.background, 40) << "row " << c.row << " glyph " << cell.glyph;
    }
  }

  sendHex("1b");  // Esc alone, then nothing: the Esc key once its timeout has passed
  EXPECT_EQ(waitForFile("status"), "0");
  expectTerminalGivenBack();
}

TEST_F(TerminalTest, KeysArriveAsPcKeyStringsAndCtrlCDoesNotEndTheProgram) {
  startDriver(80, 43);
  ASSERT_TRUE(waitForScreen("Console driver ready"));
  struct KeyCase {
    std::string bytes;  // as typed on the terminal
    std::string shown;  // the key string in hexadecimal
  };
  const std::vector<KeyCase> keys = {
      {"1b 5b 41", "00 48"},           // Up
      {"03", "03"},                    // Ctrl+C
      {"1b 4f 50", "00 3B"},           // F1
      {"1b 5b 31 3b 33 50", "00 68"},  // Alt+F1
      {"7f", "08"},                    // Backspace
      {"c3 a9", "82"},                 // e acute, code page 437 0x82
      {"1a", "1A"},                    // Ctrl+Z
  };
  int count = 0;
  for (const KeyCase& key : keys) {
    sendHex(key.bytes);
    ++count;
    EXPECT_TRUE(waitForScreen("Keys: " + std::to_string(count))) << key.bytes;
    EXPECT_EQ(row(12).substr(0, 5 + key.shown.size()), "Key: " + key.shown) << key.bytes;
  }
  EXPECT_FALSE(readFile("status").has_value());
  sendHex("1b");
  EXPECT_EQ(waitForFile("status"), "0");
  expectTerminalGivenBack();
}

TEST_F(TerminalTest, KeysTypedBeforeStartAreReturnedFirst) {
  ASSERT_EQ(mkfifo(path("go").c_str(), 0600), 0);
  // The shell waits on the fifo, not the terminal, so typed keys stay queued.
  startPane(80, 43,
            "head -c 1 go > /dev/null\n"
            "\"$driver\"\n"
            "echo $? > status\n"
            "exec sleep 600\n");
  sendHex("61 1b 5b 41 62");             // a, Up, b
  ASSERT_TRUE(waitForScreen("a^[[Ab"));  // echoed by the terminal before the program starts
  int go = -1;
  ASSERT_TRUE(waitUntil([&] { return (go = open(path("go").c_str(), O_WRONLY | O_NONBLOCK)) >= 0; }));
  ASSERT_EQ(write(go, "g", 1), 1);
  close(go);
  EXPECT_TRUE(waitForScreen("Keys: 3"));
  EXPECT_EQ(row(12).substr(0, 7), "Key: 62");
  sendHex("1b");
  EXPECT_EQ(waitForFile("status"), "0");
}

TEST_F(TerminalTest, WindowTooSmallReportsErrorFiveThenWaitsForAKey) {
  startDriver(80, 24);
  ASSERT_TRUE(waitForScreen("Hit any key to return to system"));
  // Off the alternate screen already, so the report stays readable.
  EXPECT_EQ(paneModes(), "0 1");
  const std::vector<std::string> lines = screenLines();
  ASSERT_GE(lines.size(), 4U);
  EXPECT_EQ(lines[0], "");
  EXPECT_TRUE(std::regex_match(lines[1], reportLine)) << lines[1];
  EXPECT_EQ(lines[2], "");
  EXPECT_EQ(lines[3], "Hit any key to return to system");

  // It waits: no end without a key.
  EXPECT_FALSE(waitUntil([&] { return readFile("status").has_value(); }, 300ms));
  // Keys before the wait begins are discarded, so keep typing until one is taken.
  EXPECT_TRUE(waitUntil(
      [&] {
        sendHex("78");
        return waitUntil([&] { return readFile("status").has_value(); }, 100ms);
      },
      5000ms));
  EXPECT_EQ(readFile("status"), "0");
  expectTerminalGivenBack();
  EXPECT_TRUE(std::regex_match(row(2), reportLine));
}

TEST_F(TerminalTest, PipedInputIsReadOneByteAtATimeWhileTheTerminalStaysRaw) {
  ASSERT_EQ(mkfifo(path("fifo").c_str(), 0600), 0);
  startDriver(80, 43, "< fifo");
  int writer = -1;
  ASSERT_TRUE(waitUntil([&] { return (writer = open(path("fifo").c_str(), O_WRONLY | O_NONBLOCK)) >= 0; }));
  ASSERT_EQ(write(writer, "1", 1), 1);
  // The frame goes out before the read that waits for the next byte.
  EXPECT_TRUE(waitForScreen("Key: 31"));
  // The terminal is raw and silent even though the keys come from the pipe.
  const std::string settings = paneSettings();
  for (const std::string flag : {" -echo ", " -icanon ", " -isig ", " -ixon ", " -icrnl "}) {
    EXPECT_NE(settings.find(flag), std::string::npos) << flag << " in " << settings;
  }
  ASSERT_EQ(write(writer, "\x1b[A", 3), 3);  // no decoding: three keys, the first of them Esc
  EXPECT_EQ(waitForFile("status"), "0");
  expectTerminalGivenBack();
  close(writer);
}

TEST_F(TerminalTest, PipedInputEndingExitsWithStatusZero) {
  ASSERT_EQ(mkfifo(path("fifo").c_str(), 0600), 0);
  startDriver(80, 43, "< fifo");
  int writer = -1;
  ASSERT_TRUE(waitUntil([&] { return (writer = open(path("fifo").c_str(), O_WRONLY | O_NONBLOCK)) >= 0; }));
  ASSERT_EQ(write(writer, "ab", 2), 2);
  EXPECT_TRUE(waitForScreen("Keys: 2"));
  EXPECT_FALSE(readFile("status").has_value());
  close(writer);
  EXPECT_EQ(waitForFile("status"), "0");
  expectTerminalGivenBack();
}

TEST_F(TerminalTest, ShortPipedInputEndsWithStatusZero) {
  startPane(80, 43,
            "stty -g > before\n"
            "printf 12 | \"$driver\"\n"
            "status=$?\n"
            "stty -g > after\n"
            "echo $status > status\n"
            "exec sleep 600\n");
  EXPECT_EQ(waitForFile("status"), "0");
  expectTerminalGivenBack();
}

TEST_F(TerminalTest, TerminationSignalGivesTheTerminalBackAndEndsByTheSignal) {
  startDriver(80, 43);
  ASSERT_TRUE(waitForScreen("Console driver ready"));
  const pid_t pid = driverPid();
  ASSERT_GT(pid, 0);
  ASSERT_EQ(kill(pid, SIGTERM), 0);
  EXPECT_EQ(waitForFile("status"), "143");
  expectTerminalGivenBack();
}

struct CrashCase {
  std::string name;
  std::string key;     // as the terminal sends it
  std::string status;  // as the shell reports it
};

void PrintTo(const CrashCase& crash, std::ostream* out) { *out << crash.name; }

class CrashTest : public TerminalTest, public ::testing::WithParamInterface<CrashCase> {};

TEST_P(CrashTest, GivesTheTerminalBackAndEndsByTheSignal) {
  startDriver(80, 43);
  ASSERT_TRUE(waitForScreen("Console driver ready"));
  sendHex(GetParam().key);
  EXPECT_EQ(waitForFile("status"), GetParam().status);
  expectTerminalGivenBack();
}

INSTANTIATE_TEST_SUITE_P(HardEnds, CrashTest,
                         ::testing::Values(CrashCase{"CrashSignal", "1b 5b 32 31 7e", "139"},       // F10
                                           CrashCase{"Abort", "1b 5b 32 33 7e", "134"},             // F11
                                           CrashCase{"UncaughtException", "1b 5b 32 34 7e", "134"}  // F12
                                           ),
                         [](const ::testing::TestParamInfo<CrashCase>& crash) { return crash.param.name; });

TEST_F(TerminalTest, ResizedWindowIsRepaintedWholeWhenLargeEnoughAgain) {
  startDriver(80, 43);
  ASSERT_TRUE(waitForScreen("Console driver ready"));
  ASSERT_EQ(tmux("resize-window -x 60 -y 20").status, 0);
  ASSERT_TRUE(waitUntil([&] { return screenLines().size() == 20U; }));
  EXPECT_TRUE(waitForScreen("Console driver ready"));
  ASSERT_EQ(tmux("resize-window -x 80 -y 43").status, 0);
  EXPECT_TRUE(waitUntil([&] { return row(43).rfind("bottom row", 0) == 0; })) << row(43);
  EXPECT_EQ(row(2).rfind("\u2554\u2550\u2550\u2550\u2557 light red box", 0), 0U) << row(2);
  sendHex("1b");
  EXPECT_EQ(waitForFile("status"), "0");
}

TEST_F(TerminalTest, SuspendGivesTheTerminalBackAndResumeRepaints) {
  // An interactive shell with job control, so the driver can be stopped and
  // brought back with fg.
  startPane(80, 43, "PS1='$ ' exec sh -i\n");
  ASSERT_TRUE(waitForScreen("$"));
  tmux("send-keys -l " +
       shellQuoted("stty -g > before; sh -c 'echo $$ > pid; exec \"$0\"' \"$driver\"; echo $? > stopped"));
  tmux("send-keys Enter");
  ASSERT_TRUE(waitForScreen("Console driver ready"));
  sendHex("61");
  ASSERT_TRUE(waitForScreen("Keys: 1"));
  const pid_t pid = driverPid();
  ASSERT_GT(pid, 0);

  ASSERT_EQ(kill(pid, SIGTSTP), 0);
  EXPECT_EQ(waitForFile("stopped"), "148");
  EXPECT_EQ(paneModes(), "0 1");
  EXPECT_NE(paneSettings().find(" icanon "), std::string::npos);

  tmux("send-keys -l " + shellQuoted("fg; echo $? > status; stty -g > after"));
  tmux("send-keys Enter");
  EXPECT_TRUE(waitUntil([&] { return paneModes() == "1 0"; }));
  EXPECT_TRUE(waitForScreen("Console driver ready"));
  EXPECT_TRUE(waitForScreen("Keys: 1"));
  sendHex("62");
  EXPECT_TRUE(waitForScreen("Keys: 2"));
  sendHex("1b");
  EXPECT_EQ(waitForFile("status"), "0");
  ASSERT_TRUE(waitForFile("after").has_value());
  expectTerminalGivenBack();
}

TEST_F(TerminalTest, TerminalThatGoesAwayEndsTheProgramWithStatusZero) {
  // Hang-ups ignored, as under nohup: the driver has to notice the lost terminal itself.
  startPane(80, 43,
            "trap '' HUP\n"
            "sh -c 'echo $$ > pid; exec \"$0\"' \"$driver\"\n"
            "echo $? > status\n");
  ASSERT_TRUE(waitForScreen("Console driver ready"));
  ASSERT_GT(driverPid(), 0);
  tmux("kill-pane");
  EXPECT_EQ(waitForFile("status", 2000ms), "0");
}

TEST(NoTerminalTest, ReportGoesToStandardOutputWithoutWaitingAndExitsZero) {
  if (!haveCommand("setsid")) GTEST_SKIP() << "setsid is not installed";
  std::string pattern = (std::filesystem::temp_directory_path() / "pesalibra-e2e-XXXXXX").string();
  ASSERT_NE(mkdtemp(pattern.data()), nullptr);
  const std::filesystem::path directory = pattern;
  const std::string out = (directory / "out").string();
  const std::string err = (directory / "err").string();

  for (const std::string input : {"</dev/null", "< /dev/zero"}) {
    const CommandResult result = runCommand("setsid -w " + driver + " " + input + " >" + out + " 2>" + err);
    EXPECT_EQ(result.status, 0) << input;
    std::ifstream outFile(out, std::ios::binary);
    std::stringstream written;
    written << outFile.rdbuf();
    const std::string report = written.str();
    ASSERT_GE(report.size(), 4U) << input;
    EXPECT_EQ(report.substr(0, 2), "\r\n");
    EXPECT_EQ(report.substr(report.size() - 2), "\r\n");
    EXPECT_TRUE(std::regex_match(report.substr(2, report.size() - 4), reportLine)) << report;
    EXPECT_EQ(std::filesystem::file_size(err), 0U);
  }
  std::filesystem::remove_all(directory);
}

TEST(NoTerminalTest, ClosedStandardOutputIsNotFatal) {
  if (!haveCommand("setsid")) GTEST_SKIP() << "setsid is not installed";
  int ends[2] = {-1, -1};
  ASSERT_EQ(pipe(ends), 0);
  close(ends[0]);  // nobody will read the report
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    const int nothing = open("/dev/null", O_RDONLY);
    dup2(nothing, 0);
    dup2(ends[1], 1);
    setsid();
    execl(driver.c_str(), driver.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  close(ends[1]);
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status)) << "ended by signal " << (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST_F(TerminalTest, FormProgramIgnoresItsArgumentsAndEndsOnEsc) {
  const char* binary = std::getenv("PESALIBRA_BINARY");
  if (binary == nullptr) GTEST_SKIP() << "PESALIBRA_BINARY does not name the form program";
  startPane(80, 43,
            "stty -g > before\n" + shellQuoted(binary) +
                " --help extra\n"
                "status=$?\n"
                "stty -g > after\n"
                "echo $status > status\n"
                "exec sleep 600\n");
  ASSERT_TRUE(waitForScreen("Pesalibra"));
  EXPECT_EQ(paneModes(), "1 0");
  sendHex("1b");
  EXPECT_EQ(waitForFile("status"), "0");
  expectTerminalGivenBack();
}

}  // namespace
