#pragma once
// The one way the tests start other programs: spawnProcess. On top of it a
// command run to its end with its output (run, runCommand), a background
// process stopped with the test (Child), and the pseudo-terminal runner
// (pty_run.h), which starts its child in a session of its own with the pty
// as controlling terminal.
//
// Example:
//   const CommandResult listed = run({"ls", "-l", dir}, 10s);
//   EXPECT_EQ(listed.status, 0) << listed.output;
//   Child xvfb(spawnProcess({"Xvfb", ":5"}, {}, {{log, 1}, {log, 2}}));

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "support/support.h"

extern char** environ;

namespace pesalibra::e2e {

namespace detail {

inline std::vector<std::string> environmentWith(const std::vector<std::string>& overrides) {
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

inline std::vector<char*> pointers(std::vector<std::string>& strings) {
  std::vector<char*> result;
  result.reserve(strings.size() + 1);
  for (auto& s : strings) result.push_back(s.data());
  result.push_back(nullptr);
  return result;
}

}  // namespace detail

// Starts argv[0] (looked up on PATH when it has no slash); its pid, or -1.
//   environment          "NAME=value" entries put into (or replacing those
//                        of) this process's environment
//   descriptors          duplicated into the child, in order: (number here,
//                        number in the child)
//   controllingTerminal  a terminal device: the child gets a session of its
//                        own with this as its controlling terminal, opened as
//                        its standard input, output and error (before
//                        `descriptors` are applied)
//   ignoredSignals       signals it starts with ignored (as SIGHUP under
//                        nohup); every other signal starts with its default
//                        action, none blocked
inline pid_t spawnProcess(std::vector<std::string> argv, const std::vector<std::string>& environment = {},
                          const std::vector<std::pair<int, int>>& descriptors = {},
                          const std::string& controllingTerminal = {}, const std::vector<int>& ignoredSignals = {}) {
  if (argv.empty()) return -1;
  if (!ignoredSignals.empty()) {
    // posix_spawn can only reset dispositions; a shell sets these and execs.
    std::string traps;
    for (const int signal : ignoredSignals) traps += "trap '' " + std::to_string(signal) + "; ";
    argv.insert(argv.begin(), {"sh", "-c", traps + "exec \"$@\"", "sh"});
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  short flags = POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK;
  if (!controllingTerminal.empty()) {
    // A session leader without a terminal that opens one makes it its own.
    flags |= POSIX_SPAWN_SETSID;
    posix_spawn_file_actions_addopen(&actions, 0, controllingTerminal.c_str(), O_RDWR, 0);
    posix_spawn_file_actions_adddup2(&actions, 0, 1);
    posix_spawn_file_actions_adddup2(&actions, 0, 2);
  }
  for (const auto& [from, to] : descriptors) posix_spawn_file_actions_adddup2(&actions, from, to);
  posix_spawnattr_setflags(&attributes, flags);
  sigset_t defaults;
  sigfillset(&defaults);
  sigdelset(&defaults, SIGKILL);
  sigdelset(&defaults, SIGSTOP);
  posix_spawnattr_setsigdefault(&attributes, &defaults);
  sigset_t none;
  sigemptyset(&none);
  posix_spawnattr_setsigmask(&attributes, &none);

  std::vector<std::string> childEnvironment = detail::environmentWith(environment);
  auto argumentPointers = detail::pointers(argv);
  auto environmentPointers = detail::pointers(childEnvironment);
  pid_t pid = -1;
  const int error =
      posix_spawnp(&pid, argv[0].c_str(), &actions, &attributes, argumentPointers.data(), environmentPointers.data());
  posix_spawnattr_destroy(&attributes);
  posix_spawn_file_actions_destroy(&actions);
  return error == 0 ? pid : -1;
}

// A background process the test started; stopped, by its own id, with the test.
class Child {
 public:
  Child() = default;
  explicit Child(pid_t pid) : pid_(pid) {}
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;
  ~Child() { stop(); }

  void adopt(pid_t pid) {
    stop();
    pid_ = pid;
  }
  [[nodiscard]] bool started() const { return pid_ > 0; }
  [[nodiscard]] pid_t pid() const { return pid_; }
  // Whether it has ended (it is then reaped, and how it ended is in
  // endStatus(), as waitpid gives it).
  bool ended() {
    if (pid_ <= 0) return true;
    if (waitpid(pid_, &endStatus_, WNOHANG) == 0) return false;
    pid_ = -1;
    return true;
  }
  [[nodiscard]] int endStatus() const { return endStatus_; }
  void stop() {
    if (pid_ <= 0) return;
    kill(pid_, SIGTERM);
    if (!waitUntil([&] { return waitpid(pid_, nullptr, WNOHANG) != 0; }, 5s, 20ms)) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    pid_ = -1;
  }

 private:
  pid_t pid_ = -1;
  int endStatus_ = -1;
};

struct CommandResult {
  int status = -1;  // the exit status; 128 + n for a command ended by signal n
  std::string output;
};

// Runs a command to its end, standard input from /dev/null; what it wrote
// (standard error too unless withErrors is false, when it is left alone)
// and its status. Killed (SIGKILL) once `limit` has passed, unless it is zero.
inline CommandResult run(const std::vector<std::string>& argv, std::chrono::milliseconds limit = {},
                         const std::vector<std::string>& environment = {}, bool withErrors = true) {
  CommandResult result;
  std::array<int, 2> pipeEnds{};
  if (pipe2(pipeEnds.data(), O_CLOEXEC) != 0) return result;
  const int nothing = open("/dev/null", O_RDONLY | O_CLOEXEC);
  std::vector<std::pair<int, int>> descriptors{{nothing, 0}, {pipeEnds[1], 1}};
  if (withErrors) descriptors.emplace_back(pipeEnds[1], 2);
  const pid_t pid = spawnProcess(argv, environment, descriptors);
  close(nothing);
  close(pipeEnds[1]);
  if (pid < 0) {
    close(pipeEnds[0]);
    result.output = "cannot start " + (argv.empty() ? std::string() : argv[0]);
    return result;
  }
  const bool limited = limit.count() > 0;
  const auto deadline = std::chrono::steady_clock::now() + limit;
  std::array<char, 4096> buffer{};
  for (;;) {
    if (limited && std::chrono::steady_clock::now() > deadline) {
      kill(pid, SIGKILL);
      break;
    }
    pollfd readable{pipeEnds[0], POLLIN, 0};
    const int ready = poll(&readable, 1, limited ? 100 : -1);
    if (ready < 0 && errno != EINTR) break;
    if (ready <= 0) continue;
    const ssize_t got = read(pipeEnds[0], buffer.data(), buffer.size());
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    result.output.append(buffer.data(), static_cast<std::size_t>(got));
  }
  close(pipeEnds[0]);
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (WIFEXITED(status)) {
    result.status = WEXITSTATUS(status);
  } else if (WIFSIGNALED(status)) {
    result.status = 128 + WTERMSIG(status);
  }
  return result;
}

// Runs `command` with sh, standard input from /dev/null; its standard output
// (standard error is left alone) and exit status.
inline CommandResult runCommand(const std::string& command) { return run({"sh", "-c", command}, {}, {}, false); }

inline bool haveCommand(const std::string& name) {
  return runCommand("command -v " + quoted(name) + " >/dev/null 2>&1").status == 0;
}

// The first of `tools` that is not installed, or an empty string.
inline std::string missingTool(const std::vector<std::string>& tools) {
  for (const auto& tool : tools) {
    if (!haveCommand(tool)) return tool;
  }
  return {};
}

}  // namespace pesalibra::e2e
