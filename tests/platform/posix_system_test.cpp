// Standard output that takes bytes in pieces: a non-blocking pipe, read a few
// bytes at a time, gets every byte of the report once and in order.

#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <string>

#include "platform/posix_system.h"
#include "platform/terminal_session.h"

namespace pesalibra {
namespace {

// Numbered records ("r000000 r000001 ..."): a piece lost, repeated or out of
// order shows as a wrong record.
std::string records(int count) {
  std::string out;
  std::array<char, 16> record{};
  for (int n = 0; n < count; ++n) {
    std::snprintf(record.data(), record.size(), "r%06d ", n);
    out += record.data();
  }
  return out;
}

TEST(PosixSystemTest, StandardOutputTakingPiecesGetsEveryByteInOrder) {
  // 200 000 bytes: more than a pipe holds, so a non-blocking write takes only part.
  const std::string report = records(25000);
  std::array<int, 2> pipeEnds{};
  ASSERT_EQ(pipe(pipeEnds.data()), 0);
  const pid_t child = fork();
  if (child == 0) {
    close(pipeEnds[0]);
    setsid();  // no controlling terminal: the session has none to open
    if (dup2(pipeEnds[1], 1) < 0) _exit(101);
    close(pipeEnds[1]);
    fcntl(1, F_SETFL, fcntl(1, F_GETFL) | O_NONBLOCK);  // as another program may leave it
    TerminalSession session;
    PosixSystem system(session);
    system.writeStandardOutput(report);
    _exit(0);
  }
  close(pipeEnds[1]);
  std::string got;
  std::array<char, 13> piece{};
  for (;;) {
    pollfd ready{pipeEnds[0], POLLIN, 0};
    if (poll(&ready, 1, 10000) <= 0) break;
    const ssize_t count = read(pipeEnds[0], piece.data(), piece.size());
    if (count <= 0) break;
    got.append(piece.data(), static_cast<std::size_t>(count));
  }
  close(pipeEnds[0]);
  int status = -1;
  waitpid(child, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  ASSERT_EQ(got.size(), report.size());
  EXPECT_TRUE(got == report);  // not printed: 200 kB
}

}  // namespace
}  // namespace pesalibra
