#pragma once
// A tmux server of the test's own, for end-to-end tests on a real terminal.
// tmux makes its own pseudo-terminals, so the tests need no terminal around
// them (and never read their own standard input).
//
// Each TmuxSession has a server on a socket of its own (-L), started without
// any configuration file (-f /dev/null) and with no delay after Esc
// (escape-time 0), and a scratch directory that the pane's script runs in.
// The destructor kills the server and removes the directory.
//
// Example:
//   TmuxSession tmux;
//   if (!TmuxSession::available()) GTEST_SKIP() << TmuxSession::missingReason();
//   ASSERT_TRUE(tmux.start(80, 43, TmuxSession::recordedRun(quoted(program))));
//   ASSERT_TRUE(tmux.waitForScreen("Pesalibra"));
//   tmux.sendKeys("m a r i o");     // tmux key names
//   tmux.sendHex("1b");             // exact bytes
//   EXPECT_EQ(tmux.waitForFile("status"), "0");
//   EXPECT_EQ(tmux.readFile("after"), tmux.readFile("before"));
//   EXPECT_EQ(tmux.format("#{alternate_on} #{cursor_flag}"), "0 1");

#include <signal.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace pesalibra::e2e {

using namespace std::chrono_literals;

struct CommandResult {
  int status = -1;  // the exit status; 128 + n for a command ended by signal n
  std::string output;
};

// Runs `command` with sh, standard input from /dev/null; its standard output
// (standard error is left alone) and exit status.
inline CommandResult runCommand(const std::string& command) {
  CommandResult result;
  FILE* pipe = popen(("exec </dev/null; " + command).c_str(), "r");
  if (pipe == nullptr) return result;
  std::array<char, 4096> buffer{};
  std::size_t got = 0;
  while ((got = fread(buffer.data(), 1, buffer.size(), pipe)) > 0) result.output.append(buffer.data(), got);
  const int status = pclose(pipe);
  if (WIFEXITED(status)) {
    result.status = WEXITSTATUS(status);
  } else if (WIFSIGNALED(status)) {
    result.status = 128 + WTERMSIG(status);
  }
  return result;
}

inline bool haveCommand(const std::string& name) {
  return runCommand("command -v " + name + " >/dev/null 2>&1").status == 0;
}

// `text` as one word for sh.
inline std::string quoted(const std::string& text) {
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

inline std::string trimmedLineEnds(std::string text) {
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  return text;
}

// Polls `condition` every `step` until it holds or `limit` has passed; whether it held.
inline bool waitUntil(const std::function<bool()>& condition, std::chrono::milliseconds limit = 5000ms,
                      std::chrono::milliseconds step = 10ms) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  for (;;) {
    if (condition()) return true;
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(step);
  }
}

// Whether process `pid` has ended: gone, or a zombie nobody has reaped yet.
inline bool processEnded(pid_t pid) {
  if (kill(pid, 0) != 0) return true;
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string content((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
  const std::size_t close = content.rfind(')');
  return close != std::string::npos && close + 2 < content.size() && content[close + 2] == 'Z';
}

// A process's state letter from /proc (R, S, T, Z, ...); '?' when unreadable.
inline char processState(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string content((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
  const std::size_t close = content.rfind(')');
  return close != std::string::npos && close + 2 < content.size() ? content[close + 2] : '?';
}

class TmuxSession {
 public:
  TmuxSession() {
    static std::atomic<int> counter{0};
    socket_ = "pesalibra-" + std::to_string(getpid()) + "-" + std::to_string(counter++);
    std::string pattern = (std::filesystem::temp_directory_path() / "pesalibra-tmux-XXXXXX").string();
    if (mkdtemp(pattern.data()) != nullptr) directory_ = pattern;
  }

  ~TmuxSession() {
    if (started_) killServer();
    if (!directory_.empty()) {
      std::error_code ignored;
      std::filesystem::remove_all(directory_, ignored);
    }
  }

  TmuxSession(const TmuxSession&) = delete;
  TmuxSession& operator=(const TmuxSession&) = delete;

  static bool available() { return haveCommand("tmux"); }
  static std::string missingReason() { return "tmux is not installed; the terminal tests need it"; }

  // A script for start(): `command` (a shell command line, its words quoted)
  // with the terminal's settings saved before and after (files before and
  // after, stty -g), its pid in the file pid (the inner shell execs it) and
  // its exit status, 128 + n after signal n, in the file status. The pane
  // then stays open, so its screen and modes can still be read.
  // Example: recordedRun(quoted(program) + " < keys") runs the program on keys.
  static std::string recordedRun(const std::string& command) {
    return "stty -g > before\n"
           "sh -c 'echo $$ > pid; exec \"$@\"' sh " +
           command +
           "\n"
           "status=$?\n"
           "stty -g > after\n"
           "echo $status > status\n"
           "exec sleep 600\n";
  }

  // Starts the server with one window of columns x rows running `script`
  // with sh, in directory(), without core dumps. False when tmux failed.
  bool start(int columns, int rows, const std::string& script) {
    if (directory_.empty()) return false;
    std::ofstream(path("run.sh")) << "ulimit -c 0\ncd " << quoted(directory_.string()) << "\n" << script;
    started_ = true;
    const CommandResult result =
        tmux("start-server \\; set -s escape-time 0 \\; new-session -d -x " + std::to_string(columns) + " -y " +
             std::to_string(rows) + " " + quoted("sh " + quoted(path("run.sh"))));
    return result.status == 0;
  }

  // One tmux command line (its words quoted as needed), against this server.
  CommandResult tmux(const std::string& arguments) const {
    return runCommand("unset TMUX; tmux -L " + socket_ + " -f /dev/null " + arguments + " 2>&1");
  }

  // Keys by tmux name, separated by spaces ("Up", "C-l", "Escape", "a").
  bool sendKeys(const std::string& names) const { return tmux("send-keys " + names).status == 0; }
  // Text typed as it is, character by character.
  bool sendLiteral(const std::string& text) const { return tmux("send-keys -l " + quoted(text)).status == 0; }
  // Exact bytes, as hexadecimal pairs separated by spaces ("1b 5b 41").
  bool sendHex(const std::string& bytes) const { return tmux("send-keys -H " + bytes).status == 0; }
  // Exact bytes given as a string.
  bool sendBytes(const std::string& bytes) const { return sendHex(hexOf(bytes)); }

  static std::string hexOf(const std::string& bytes) {
    static constexpr char digits[] = "0123456789abcdef";
    std::string hex;
    for (const char c : bytes) {
      const auto byte = static_cast<unsigned char>(c);
      if (!hex.empty()) hex += ' ';
      hex += digits[byte >> 4];
      hex += digits[byte & 0x0F];
    }
    return hex;
  }

  // The pane's visible lines; with escapes, with the SGR sequences of their colours.
  std::vector<std::string> capture(bool escapes = false) const {
    std::vector<std::string> lines;
    std::stringstream out(tmux(std::string("capture-pane -p") + (escapes ? " -e" : "")).output);
    std::string line;
    while (std::getline(out, line)) lines.push_back(line);
    return lines;
  }

  // Row `number` (from 1) of the pane, trailing blanks trimmed; empty past the end.
  std::string row(int number) const {
    const std::vector<std::string> lines = capture();
    return number >= 1 && number <= static_cast<int>(lines.size()) ? lines[static_cast<std::size_t>(number - 1)] : "";
  }

  bool screenShows(const std::string& text) const {
    for (const std::string& line : capture()) {
      if (line.find(text) != std::string::npos) return true;
    }
    return false;
  }

  bool waitForScreen(const std::string& text, std::chrono::milliseconds limit = 5000ms) const {
    return waitUntil([&] { return screenShows(text); }, limit);
  }

  // A tmux format of the pane, e.g. "#{alternate_on} #{cursor_flag}".
  std::string format(const std::string& text) const {
    return trimmedLineEnds(tmux("display -p " + quoted(text)).output);
  }

  // "alternate_on cursor_flag": "1 0" while a full-screen program runs, "0 1" after.
  std::string modes() const { return format("#{alternate_on} #{cursor_flag}"); }

  std::string paneTty() const { return format("#{pane_tty}"); }

  // stty of the pane's terminal, read from outside: "-g" or "-a".
  std::string paneSettings(const std::string& how = "-g") const {
    return trimmedLineEnds(runCommand("stty " + how + " -F " + quoted(paneTty()) + " 2>&1").output);
  }

  // stty -a of the pane's terminal as one line of words with a space either
  // side of each, so a flag is found as " -echo " or " echo ".
  std::string paneFlags() const {
    std::string flags = " " + paneSettings("-a") + " ";
    for (char& c : flags) {
      if (c == '\n' || c == ';') c = ' ';
    }
    return flags;
  }

  bool resize(int columns, int rows) const {
    return tmux("resize-window -x " + std::to_string(columns) + " -y " + std::to_string(rows)).status == 0;
  }

  bool killPane() const { return tmux("kill-pane").status == 0; }
  void killServer() const { tmux("kill-server"); }

  const std::filesystem::path& directory() const { return directory_; }
  std::string path(const std::string& name) const { return (directory_ / name).string(); }

  // A file of the directory, line ends at its end trimmed; nullopt when absent.
  std::optional<std::string> readFile(const std::string& name) const {
    std::ifstream in(path(name), std::ios::binary);
    if (!in) return std::nullopt;
    std::stringstream content;
    content << in.rdbuf();
    return trimmedLineEnds(content.str());
  }

  // The file once it is there and not empty (a file being written can be there and still empty).
  std::optional<std::string> waitForFile(const std::string& name, std::chrono::milliseconds limit = 5000ms) const {
    std::optional<std::string> content;
    waitUntil([&] { return (content = readFile(name)).has_value() && !content->empty(); }, limit);
    return content;
  }

  // The pid written by recordedRun; -1 when it did not appear.
  pid_t waitForPid(const std::string& name = "pid") const {
    const std::optional<std::string> pid = waitForFile(name);
    if (!pid || pid->empty()) return -1;
    try {
      return static_cast<pid_t>(std::stol(*pid));
    } catch (const std::exception&) {
      return -1;
    }
  }

 private:
  std::string socket_;
  std::filesystem::path directory_;
  bool started_ = false;
};

}  // namespace pesalibra::e2e
