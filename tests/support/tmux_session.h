#pragma once
// A tmux server of the test's own, for end-to-end tests on a real terminal.
// tmux makes its own pseudo-terminals, so the tests need no terminal around
// them (and never read their own standard input).
//
// Each TmuxSession has a server on a socket of its own (-L), started without
// any configuration file (-f /dev/null) and with no delay after Esc
// (escape-time 0), and a scratch directory that the pane's script runs in.
// The destructor kills the server, removes the socket tmux leaves behind and
// removes the directory.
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

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "support/hex.h"
#include "support/process.h"
#include "support/support.h"

namespace pesalibra::e2e {

class TmuxSession {
 public:
  TmuxSession() {
    static std::atomic<int> counter{0};
    socket_ = "pesalibra-" + std::to_string(getpid()) + "-" + std::to_string(counter++);
  }

  ~TmuxSession() {
    if (started_) killServer();
    if (!socketPath_.empty()) unlink(socketPath_.c_str());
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
    return recordedScript("sh -c 'echo $$ > pid; exec \"$@\"' sh " + command);
  }

  // The same for a command line of any shape (a pipeline, say), without the
  // file pid: the exit status in status is the line's.
  // Example: recordedScript("printf 12 | " + quoted(program)).
  static std::string recordedScript(const std::string& line) {
    return "stty -g > before\n" + line +
           "\n"
           "status=$?\n"
           "stty -g > after\n"
           "echo $status > status\n"
           "exec sleep 600\n";
  }

  // Starts the server with one window of columns x rows running `script`
  // with sh, in directory(), without core dumps. False when tmux failed.
  bool start(int columns, int rows, const std::string& script) {
    if (directory().empty()) return false;
    std::ofstream(path("run.sh")) << "ulimit -c 0\ncd " << quoted(directory().string()) << "\n" << script;
    started_ = true;
    const CommandResult result =
        tmux("start-server \\; set -s escape-time 0 \\; new-session -d -x " + std::to_string(columns) + " -y " +
             std::to_string(rows) + " " + quoted("sh " + quoted(path("run.sh"))));
    if (result.status != 0) return false;
    const CommandResult socket = tmux("display -p '#{socket_path}'");
    if (socket.status == 0) socketPath_ = trimmedLineEnds(socket.output);
    return true;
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
  bool sendBytes(const std::string& bytes) const { return sendHex(testing::hexBytes(bytes)); }

  // The pane's visible lines; with escapes, with the SGR sequences of their colours.
  std::vector<std::string> capture(bool escapes = false) const {
    std::vector<std::string> lines;
    std::stringstream out(tmux(std::string("capture-pane -p") + (escapes ? " -e" : "")).output);
    std::string line;
    while (std::getline(out, line)) lines.push_back(line);
    return lines;
  }

  // What capture-pane -p prints with more of its options ("-e -N": with the
  // colours' SGR sequences and every row's trailing blanks); nullopt when
  // tmux fails, as once the pane has gone.
  std::optional<std::string> capturePane(const std::string& options) const {
    const CommandResult captured = tmux("capture-pane -p " + options);
    if (captured.status != 0) return std::nullopt;
    return captured.output;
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

  // Empty when it could not be made; start() then fails.
  const std::filesystem::path& directory() const { return directory_.path(); }
  std::string path(const std::string& name) const { return (directory() / name).string(); }

  // A file of the directory, line ends at its end trimmed; nullopt when absent.
  std::optional<std::string> readFile(const std::string& name) const {
    std::optional<std::string> content = e2e::readFile(path(name));
    if (content) *content = trimmedLineEnds(*content);
    return content;
  }

  // The file once it is there and not empty (a file being written can be there and still empty).
  std::optional<std::string> waitForFile(const std::string& name, std::chrono::milliseconds limit = 5000ms) const {
    std::optional<std::string> content;
    waitUntil([&] { return (content = readFile(name)).has_value() && !content->empty(); }, limit);
    return content;
  }

  // Types `text` over and over until the file `name` appears or `limit` has
  // passed, for a program that discards the keys typed before it starts to
  // wait for one; whether the file appeared.
  bool typeUntilFile(const std::string& text, const std::string& name, std::chrono::milliseconds limit = 5000ms) const {
    return waitUntil(
        [&] {
          sendLiteral(text);
          return waitUntil([&] { return readFile(name).has_value(); }, 100ms);
        },
        limit);
  }

  bool makeFifo(const std::string& name) const { return mkfifo(path(name).c_str(), 0600) == 0; }

  // The FIFO `name` of the directory opened for writing, without blocking,
  // once the pane has it open for reading; -1 when it had not within `limit`.
  int openFifo(const std::string& name, std::chrono::milliseconds limit = 5000ms) const {
    int fd = -1;
    waitUntil([&] { return (fd = open(path(name).c_str(), O_WRONLY | O_NONBLOCK)) >= 0; }, limit);
    return fd;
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
  std::string socketPath_;
  ScratchDirectory directory_{"pesalibra-tmux"};
  bool started_ = false;
};

}  // namespace pesalibra::e2e
