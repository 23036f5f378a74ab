#include "platform/terminal/posix_system.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>

namespace pesalibra {
namespace {

constexpr int standardInput = 0;
constexpr int standardOutput = 1;
constexpr int standardError = 2;

}  // namespace

PosixSystem::PosixSystem(TerminalSession& session) noexcept : session_(session) {}

bool PosixSystem::standardInputIsConsole() { return session_.isSameDevice(standardInput); }

bool PosixSystem::standardOutputIsConsole() { return session_.isSameDevice(standardOutput); }

bool PosixSystem::readStandardInputByte(std::uint8_t& byte) {
  for (;;) {
    unsigned char got = 0;
    const ssize_t count = read(standardInput, &got, 1);
    if (count == 1) {
      byte = got;
      return true;
    }
    if (count < 0 && errno == EINTR) {
      continue;
    }
    if (count < 0 && errno == EAGAIN) {
      // A standard input left non-blocking by someone else: wait for it here.
      pollfd ready{standardInput, POLLIN, 0};
      if (poll(&ready, 1, -1) >= 0 || errno == EINTR) {
        continue;
      }
    }
    return false;
  }
}

bool PosixSystem::standardInputReady() {
  // A descriptor without read access never becomes readable: its read fails,
  // which is the end of input.
  if (!inputIsWriteOnly_) {
    const int flags = fcntl(standardInput, F_GETFL);
    inputIsWriteOnly_ = flags >= 0 && (flags & O_ACCMODE) == O_WRONLY;
  }
  if (*inputIsWriteOnly_) {
    return true;
  }
  // A regular file is always ready (poll says so too), and asking costs a
  // system call a key when the input is a file of keys.
  if (!inputIsFile_) {
    struct stat status {};
    inputIsFile_ = fstat(standardInput, &status) == 0 && S_ISREG(status.st_mode);
  }
  if (*inputIsFile_) {
    return true;
  }
  pollfd ready{standardInput, POLLIN, 0};
  // An error, a hang-up or a closed descriptor is ready too: the read sees the end.
  return poll(&ready, 1, 0) != 0;
}

bool PosixSystem::waitForStandardInput() {
  // The terminal is watched for its hang-up only (no POLLIN): its typed keys
  // are not ours to read while the keys come from standard input.
  // An unfinished frame wakes the wait when the terminal has room for it.
  const auto terminalEvents = static_cast<short>(session_.frameOpen() ? POLLOUT : 0);
  pollfd waits[3] = {
      {standardInput, POLLIN, 0}, {session_.wakeDescriptor(), POLLIN, 0}, {session_.descriptor(), terminalEvents, 0}};
  const nfds_t count = session_.available() ? 3 : 1;
  // A resize repaints once its burst is over: wake then too.
  if (poll(waits, count, session_.millisecondsUntilResize()) <= 0) {
    return true;  // a signal: the caller looks again
  }
  if (count == 3 && (waits[1].revents & POLLIN) != 0) {
    session_.drainWake();
  }
  return count == 1 || (waits[2].revents & (POLLHUP | POLLERR | POLLNVAL)) == 0;
}

void PosixSystem::writeStandardOutput(std::string_view bytes) {
  // Why the form cannot run comes first, where it can be read (not while
  // the alternate screen would hide it).
  session_.explain();
  const char* data = bytes.data();
  std::size_t left = bytes.size();
  while (left > 0) {
    const ssize_t written = write(standardOutput, data, left);
    if (written < 0) {
      if (errno == EINTR) {
        continue;
      }
      pollfd ready{standardOutput, POLLOUT, 0};
      if (errno == EAGAIN && poll(&ready, 1, -1) > 0 && (ready.revents & POLLOUT) != 0) {
        continue;
      }
      return;  // closed pipe (EPIPE, SIGPIPE is ignored), closed descriptor, full disk
    }
    data += written;
    left -= static_cast<std::size_t>(written);
  }
}

void PosixSystem::enterRawInput() {
  // With standard input redirected the terminal's keys are not the
  // program's: its signal keys stay, so Ctrl+C still ends the program.
  session_.enterRawMode(session_.isSameDevice(standardInput) ? SignalKeys::off : SignalKeys::kept);
}

void PosixSystem::leaveRawInput() { session_.restoreMode(); }

void PosixSystem::shortPause() { countDownBriefly(); }

void PosixSystem::exitProcess(int status) {
  session_.giveBack();
  // The reason, if nothing has said it yet; the terminal is given back by now.
  session_.explain();
  static_cast<void>(std::fflush(nullptr));
  std::exit(status);
}

void PosixSystem::endAfterFailure(std::string_view line) noexcept {
  session_.giveBack();
  [[maybe_unused]] const ssize_t written = ::write(standardError, line.data(), line.size());
  std::_Exit(1);
}

}  // namespace pesalibra
