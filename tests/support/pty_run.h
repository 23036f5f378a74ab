#pragma once
// A program run on a pseudo-terminal that the test makes itself: the pty's
// slave is the child's controlling terminal (and its standard output and
// error, and its standard input unless another descriptor is given), and the
// test reads every byte the child sends to it from the master. The child is
// started by spawnProcess (process.h) in a session of its own.
//
// Example:
//   PtyRun run;
//   ASSERT_TRUE(run.start({program}, 80, 43, inputFd));
//   run.readFor(100ms, [&](std::string_view bytes) { stream.feed(bytes); });
//   const PtyRun::End end = run.waitForEnd(5s, sink);
//   EXPECT_TRUE(end.ended && end.exited && end.status == 0);
//   EXPECT_TRUE(run.settingsKept());

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <functional>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include "support/process.h"
#include "support/support.h"

namespace pesalibra::e2e {

class PtyRun {
 public:
  using Sink = std::function<void(std::string_view)>;

  struct End {
    bool ended = false;   // within the limit
    bool exited = false;  // by exit(), not by a signal
    int status = -1;      // the exit status
    int signal = 0;       // the signal that ended it
    long cpuMicroseconds = -1;
    long maxResidentKiB = -1;  // counts the test's own memory too: see measure_run
  };

  PtyRun() = default;
  ~PtyRun() {
    if (pid_ > 0 && !reaped_) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    closeMaster();
  }
  PtyRun(const PtyRun&) = delete;
  PtyRun& operator=(const PtyRun&) = delete;

  // Starts argv[0] with `arguments` on a new pty of columns x rows. `input`,
  // when not -1, becomes its standard input. With ignoreHangup the child
  // starts with SIGHUP ignored, as under nohup.
  bool start(const std::vector<std::string>& arguments, int columns, int rows, int input = -1,
             bool ignoreHangup = false, int errorOutput = -1) {
    winsize size{};
    size.ws_col = static_cast<unsigned short>(columns);
    size.ws_row = static_cast<unsigned short>(rows);
    int slave = -1;
    if (openpty(&master_, &slave, nullptr, nullptr, &size) != 0) return false;
    // The child opens the slave by its name and inherits neither descriptor.
    fcntl(master_, F_SETFD, FD_CLOEXEC);
    fcntl(slave, F_SETFD, FD_CLOEXEC);
    tcgetattr(slave, &settingsAtStart_);
    std::vector<std::pair<int, int>> descriptors;
    if (input >= 0) descriptors.emplace_back(input, 0);
    if (errorOutput >= 0) descriptors.emplace_back(errorOutput, 2);
    std::vector<int> ignored;
    if (ignoreHangup) ignored.push_back(SIGHUP);
    pid_ = spawnProcess(arguments, {}, descriptors, ptsname(master_), ignored);
    close(slave);
    if (pid_ < 0) {
      closeMaster();
      return false;
    }
    return true;
  }

  // Whether the terminal's settings are now as the child found them. Read
  // through the master, which on Linux gives the slave's settings even once
  // the child has closed its side.
  [[nodiscard]] bool settingsKept() const {
    termios now{};
    if (master_ < 0 || tcgetattr(master_, &now) != 0) return false;
    const termios& start = settingsAtStart_;
    return start.c_iflag == now.c_iflag && start.c_oflag == now.c_oflag && start.c_cflag == now.c_cflag &&
           start.c_lflag == now.c_lflag &&
           std::equal(std::begin(start.c_cc), std::end(start.c_cc), std::begin(now.c_cc)) &&
           cfgetispeed(&start) == cfgetispeed(&now) && cfgetospeed(&start) == cfgetospeed(&now);
  }

  [[nodiscard]] pid_t pid() const { return pid_; }
  [[nodiscard]] int master() const { return master_; }

  // Reads what the child has sent, for at most `limit`; false once the
  // terminal's other side has closed (or the master is closed).
  bool readFor(std::chrono::milliseconds limit, const Sink& sink) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
      const auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      if (!readOnce(static_cast<int>(std::max<long long>(0, left.count())), sink)) return false;
      if (std::chrono::steady_clock::now() >= deadline) return true;
    }
  }

  // One poll of at most `timeoutMs` and one read; false at the end.
  bool readOnce(int timeoutMs, const Sink& sink) {
    if (!held_.empty()) {
      const std::string held = std::move(held_);
      held_.clear();
      sink(held);
      return true;
    }
    if (master_ < 0) return false;
    pollfd ready{master_, POLLIN, 0};
    const int count = poll(&ready, 1, timeoutMs);
    if (count < 0) return errno == EINTR;
    if (count == 0) return true;
    // A pty hands over at most a few KiB a read: take all that is there now
    // (up to a bound), so a child that writes much is never held up by the
    // caller's pauses between reads.
    std::array<char, 65536> buffer{};
    for (std::size_t taken = 0; taken < std::size_t{1} << 20;) {
      const ssize_t got = read(master_, buffer.data(), buffer.size());
      if (got > 0) {
        sink(std::string_view(buffer.data(), static_cast<std::size_t>(got)));
        taken += static_cast<std::size_t>(got);
        pollfd more{master_, POLLIN, 0};
        if (poll(&more, 1, 0) <= 0 || (more.revents & POLLIN) == 0) return true;
        continue;
      }
      if (got < 0 && (errno == EINTR || errno == EAGAIN)) return true;
      return taken > 0;  // EIO: every descriptor of the slave is closed
    }
    return true;
  }

  // Types bytes on the terminal, as a user would. What the child sends
  // meanwhile is read too (a blocking write could wait for ever on a child
  // that is itself waiting to write), kept, and handed to the sink of the
  // next read before anything newer.
  bool type(std::string_view bytes, std::chrono::milliseconds limit = std::chrono::milliseconds(30000)) {
    return typeAll(
        bytes, [this](std::string_view sent) { held_.append(sent); }, limit);
  }

  // Types bytes without reading what the child sends, for tests that keep
  // the terminal's output full on purpose. Waits at most `limit` for room:
  // false when the terminal did not take them all.
  bool typeWithoutReading(std::string_view bytes,
                          std::chrono::milliseconds limit = std::chrono::milliseconds(5000)) const {
    if (master_ < 0) return false;
    const int flags = fcntl(master_, F_GETFL);
    fcntl(master_, F_SETFL, flags | O_NONBLOCK);
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!bytes.empty() && std::chrono::steady_clock::now() < deadline) {
      pollfd ready{master_, POLLOUT, 0};
      if (poll(&ready, 1, 100) <= 0 || (ready.revents & POLLOUT) == 0) continue;
      const ssize_t put = write(master_, bytes.data(), bytes.size());
      if (put > 0) {
        bytes.remove_prefix(static_cast<std::size_t>(put));
      } else if (put < 0 && errno != EINTR && errno != EAGAIN) {
        break;
      }
    }
    fcntl(master_, F_SETFL, flags);
    return bytes.empty();
  }

  // Types all of `bytes`, reading what the child sends meanwhile (so neither
  // side can block the other), within `limit`. False when the terminal
  // closed or the time ran out first.
  bool typeAll(std::string_view bytes, const Sink& sink, std::chrono::milliseconds limit) {
    if (master_ < 0) return false;
    if (!held_.empty()) readOnce(0, sink);
    const int flags = fcntl(master_, F_GETFL);
    fcntl(master_, F_SETFL, flags | O_NONBLOCK);
    const auto deadline = std::chrono::steady_clock::now() + limit;
    std::array<char, 65536> buffer{};
    bool open = true;
    while (open && !bytes.empty() && std::chrono::steady_clock::now() < deadline) {
      pollfd ready{master_, POLLIN | POLLOUT, 0};
      if (poll(&ready, 1, 100) <= 0) continue;
      if ((ready.revents & POLLIN) != 0) {
        const ssize_t got = read(master_, buffer.data(), buffer.size());
        if (got > 0) {
          sink(std::string_view(buffer.data(), static_cast<std::size_t>(got)));
        } else if (got == 0 || (errno != EINTR && errno != EAGAIN)) {
          open = false;
        }
      }
      if (open && (ready.revents & POLLOUT) != 0) {
        const ssize_t put = write(master_, bytes.data(), std::min<std::size_t>(bytes.size(), 4096));
        if (put > 0) {
          bytes.remove_prefix(static_cast<std::size_t>(put));
        } else if (put < 0 && errno != EINTR && errno != EAGAIN) {
          open = false;
        }
      }
      if ((ready.revents & (POLLHUP | POLLERR)) != 0 && (ready.revents & POLLIN) == 0) open = false;
    }
    fcntl(master_, F_SETFL, flags);
    return bytes.empty();
  }

  // The terminal goes away under the child, as when its window is closed.
  void closeMaster() {
    if (master_ >= 0) {
      close(master_);
      master_ = -1;
    }
  }

  // Reads on (while the master is open) until the child has ended or `limit`
  // has passed; how it ended.
  End waitForEnd(std::chrono::milliseconds limit, const Sink& sink) {
    End end;
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
      int status = 0;
      rusage usage{};
      const pid_t got = wait4(pid_, &status, WNOHANG, &usage);
      if (got == pid_) {
        reaped_ = true;
        end.ended = true;
        end.exited = WIFEXITED(status);
        end.status = end.exited ? WEXITSTATUS(status) : -1;
        end.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
        end.cpuMicroseconds = (usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1000000L + usage.ru_utime.tv_usec +
                              usage.ru_stime.tv_usec;
        end.maxResidentKiB = usage.ru_maxrss;
        // What it sent before it ended may still be on its way: read up to
        // the end the closed slave side reports (EIO), within a bound.
        const auto drainDeadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(2000);
        while (readOnce(50, sink) && std::chrono::steady_clock::now() < drainDeadline) {
        }
        return end;
      }
      if (std::chrono::steady_clock::now() >= deadline) {
        end.cpuMicroseconds = processCpuMicroseconds(pid_);
        return end;
      }
      if (master_ >= 0) {
        if (!readOnce(5, sink)) {
          // The slave side is closed but the child may not have been reaped yet.
          pollfd none{-1, 0, 0};
          poll(&none, 1, 5);
        }
      } else {
        pollfd none{-1, 0, 0};
        poll(&none, 1, 5);
      }
    }
  }

 private:
  pid_t pid_ = -1;
  int master_ = -1;
  bool reaped_ = false;
  std::string held_;  // read while typing, not yet handed to a sink
  termios settingsAtStart_{};
};

}  // namespace pesalibra::e2e
