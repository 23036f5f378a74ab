// measure_run REPORT PROGRAM [ARGUMENT...]
//
// Runs PROGRAM as its child, everything inherited (terminal, standard
// streams, signal dispositions), waits for it and writes one line to the file
// REPORT:
//   pid P exit E signal S maxrss KIB cpu_us U
// E is the exit status (-1 when ended by a signal), S the signal (0 when it
// exited), KIB the child's peak resident set size, U its user + system time.
//
// Why a process of its own: a child's peak resident size counts the memory of
// the process it was forked from as well. Forked from a test, the figure would
// be the test's; forked from this small program, it is the program's own.

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string>

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fputs("usage: measure_run REPORT PROGRAM [ARGUMENT...]\n", stderr);
    return 2;
  }
  // The terminal's hang-up and the like are for the program; this process
  // has to live on to report.
  struct sigaction previousHangup {};
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  sigaction(SIGHUP, &ignore, &previousHangup);

  const pid_t child = fork();
  if (child < 0) {
    std::perror("measure_run: fork");
    return 2;
  }
  if (child == 0) {
    sigaction(SIGHUP, &previousHangup, nullptr);
    execv(argv[2], argv + 2);
    std::perror("measure_run: exec");
    _exit(127);
  }
  {
    // The pid first, so a test can signal the program while it runs.
    const std::string started = "pid " + std::to_string(child) + "\n";
    const int fd = open(argv[1], O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd >= 0) {
      if (write(fd, started.data(), started.size()) < 0) {
        std::perror("measure_run: write");
      }
      close(fd);
    }
  }
  int status = 0;
  rusage usage{};
  pid_t ended = -1;
  while ((ended = wait4(child, &status, 0, &usage)) < 0 && errno == EINTR) {
  }
  if (ended != child) {
    std::perror("measure_run: wait4");
    return 2;
  }
  const long cpu =
      (usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1000000L + usage.ru_utime.tv_usec + usage.ru_stime.tv_usec;
  const std::string report = "pid " + std::to_string(child) + " exit " +
                             std::to_string(WIFEXITED(status) ? WEXITSTATUS(status) : -1) + " signal " +
                             std::to_string(WIFSIGNALED(status) ? WTERMSIG(status) : 0) + " maxrss " +
                             std::to_string(usage.ru_maxrss) + " cpu_us " + std::to_string(cpu) + "\n";
  const int fd = open(argv[1], O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) {
    std::perror("measure_run: report");
    return 2;
  }
  const bool written = write(fd, report.data(), report.size()) == static_cast<ssize_t>(report.size());
  close(fd);
  return written ? 0 : 2;
}
