#pragma once
// An X server of the test's own (Xvfb, on a display number it picks itself),
// the tools that drive windows on it (xdotool) and pictures of its screen.
//
// Example:
//   XDisplay x;
//   ASSERT_TRUE(x.start(dir)) << x.problem();
//   XDisplay::Client xterm;
//   x.startWindow(xterm, {"xterm"}, {}, dir / "xterm.log", "XTerm", 15s);
//   ASSERT_FALSE(xterm.window.empty()) << xterm.attempts;
//   x.xdotool({"key", "Escape"});
//   ASSERT_TRUE(x.screenshot(dir / "screen.png"));

#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cctype>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "support/process.h"
#include "support/support.h"

namespace pesalibra::e2e {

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

inline std::optional<Picture> readPpm(const std::string& bytes) {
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

class XDisplay {
 public:
  XDisplay() = default;
  XDisplay(const XDisplay&) = delete;
  XDisplay& operator=(const XDisplay&) = delete;

  // Starts Xvfb with one screen of width x height, its log in `dir`/xvfb.log;
  // whether it came up. Xvfb writes its display number to descriptor 3 once
  // it takes connections. A server that could not take the display's
  // abstract socket (another server on the same number, still ending, holds
  // it and will remove the socket file as it goes) is not usable: it is
  // stopped and another one started.
  bool start(const std::filesystem::path& dir, int width = 1280, int height = 1024) {
    for (int attempt = 0; attempt < 5; ++attempt) {
      if (startOnce(dir, width, height) && ownsAbstractSocket() && takesClients()) return true;
      server_.stop();
      name_.clear();
    }
    return fail(problem_.empty() ? "no X server of its own could be started" : problem_);
  }

  [[nodiscard]] const std::string& name() const { return name_; }
  // DISPLAY=name, for a client's environment.
  [[nodiscard]] std::string variable() const { return "DISPLAY=" + name_; }
  [[nodiscard]] const std::string& problem() const { return problem_; }
  // Whether the server still runs.
  [[nodiscard]] bool running() { return !server_.ended(); }

  CommandResult xdotool(std::vector<std::string> arguments) const {
    arguments.insert(arguments.begin(), "xdotool");
    return run(arguments, std::chrono::seconds(30), {variable()});
  }

  // The one visible window of class `windowClass` once it is there, or empty.
  std::string awaitWindow(const std::string& windowClass, std::chrono::milliseconds limit) const {
    std::string window;
    waitUntil(
        [&] {
          const CommandResult found = xdotool({"search", "--onlyvisible", "--class", windowClass});
          window = trimmedLineEnds(found.output);
          return found.status == 0 && !window.empty() && window.find('\n') == std::string::npos;
        },
        limit, std::chrono::milliseconds(50));
    return window.find('\n') == std::string::npos ? window : std::string();
  }

  // A client started by startWindow, and its window.
  struct Client {
    Child process;
    std::string window;    // empty when it never showed one
    std::string attempts;  // how each attempt that ended without a window ended
  };

  // Starts `argv` on this display (standard input /dev/null, its output
  // appended to `log`) and waits up to `limit` for its one visible window of
  // class `windowClass`. Under heavy parallel load a client now and then
  // fails to open a display that takes clients before and after: one that
  // ends without a window while the server runs is started again, a few
  // times; `beforeAttempt` runs before each start.
  void startWindow(Client& client, const std::vector<std::string>& argv, const std::vector<std::string>& environment,
                   const std::filesystem::path& log, const std::string& windowClass, std::chrono::milliseconds limit,
                   const std::function<void()>& beforeAttempt = {}) {
    std::vector<std::string> withDisplay = environment;
    withDisplay.push_back(variable());
    for (int attempt = 1; attempt <= 3 && client.window.empty() && running(); ++attempt) {
      if (beforeAttempt) beforeAttempt();
      const int output = open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
      const int nothing = open("/dev/null", O_RDONLY | O_CLOEXEC);
      client.process.adopt(spawnProcess(argv, withDisplay, {{nothing, 0}, {output, 1}, {output, 2}}));
      close(output);
      close(nothing);
      if (!client.process.started()) {
        client.attempts += "attempt " + std::to_string(attempt) + ": cannot start " + argv[0] + "\n";
        return;
      }
      waitUntil(
          [&] {
            client.window = awaitWindow(windowClass, std::chrono::milliseconds(0));
            return !client.window.empty() || client.process.ended();
          },
          limit, std::chrono::milliseconds(20));
      if (client.window.empty() && client.process.ended()) {
        const int status = client.process.endStatus();
        client.attempts += "attempt " + std::to_string(attempt) + ": ended" +
                           (WIFSIGNALED(status) ? " by signal " + std::to_string(WTERMSIG(status))
                                                : " with status " + std::to_string(WEXITSTATUS(status))) +
                           "\n";
      }
    }
  }

  // The whole screen as a picture file (PNG or PPM, by the name's ending).
  bool screenshot(const std::filesystem::path& file) const {
    return run({"import", "-display", name_, "-window", "root", file.string()}, std::chrono::seconds(30)).status == 0;
  }

 private:
  bool startOnce(const std::filesystem::path& dir, int width, int height) {
    std::array<int, 2> displayPipe{};
    if (pipe2(displayPipe.data(), O_CLOEXEC) != 0) return fail("no pipe");
    const int log = open((dir / "xvfb.log").c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    const std::string screen = std::to_string(width) + "x" + std::to_string(height) + "x24";
    server_.adopt(spawnProcess({"Xvfb", "-displayfd", "3", "-screen", "0", screen, "-nolisten", "tcp"}, {},
                               {{log, 1}, {log, 2}, {displayPipe[1], 3}}));
    close(displayPipe[1]);
    close(log);
    std::string number;
    waitUntil(
        [&] {
          pollfd readable{displayPipe[0], POLLIN, 0};
          if (server_.ended() || poll(&readable, 1, 0) <= 0) return !server_.started();
          std::array<char, 16> buffer{};
          const ssize_t got = read(displayPipe[0], buffer.data(), buffer.size());
          if (got <= 0) return true;
          number.append(buffer.data(), static_cast<std::size_t>(got));
          return number.find('\n') != std::string::npos;
        },
        std::chrono::seconds(15), std::chrono::milliseconds(20));
    close(displayPipe[0]);
    number = trimmedLineEnds(number);
    if (number.empty()) return fail("Xvfb gave no display number; see " + (dir / "xvfb.log").string());
    name_ = ":" + number;
    return true;
  }

  // Whether the server listens on @/tmp/.X11-unix/X<number>, which clients
  // try first: one of its descriptors is that socket (found by inode).
  [[nodiscard]] bool ownsAbstractSocket() const {
    std::ifstream table("/proc/net/unix");
    const std::string wanted = "@/tmp/.X11-unix/X" + name_.substr(1);
    std::vector<std::string> inodes;
    for (std::string line; std::getline(table, line);) {
      std::istringstream fields(line);
      std::vector<std::string> field;
      for (std::string f; fields >> f;) field.push_back(f);
      if (field.size() >= 8 && field[7] == wanted) inodes.push_back(field[6]);
    }
    std::error_code ignored;
    const std::filesystem::path descriptors = "/proc/" + std::to_string(server_.pid()) + "/fd";
    for (const auto& entry : std::filesystem::directory_iterator(descriptors, ignored)) {
      const std::string target = std::filesystem::read_symlink(entry.path(), ignored).string();
      for (const std::string& inode : inodes) {
        if (target == "socket:[" + inode + "]") return true;
      }
    }
    return false;
  }

  // Whether a client can connect and talk to it.
  [[nodiscard]] bool takesClients() const { return xdotool({"getdisplaygeometry"}).status == 0; }

  bool fail(const std::string& what) {
    problem_ = what;
    return false;
  }

  Child server_;
  std::string name_;
  std::string problem_;
};

}  // namespace pesalibra::e2e
