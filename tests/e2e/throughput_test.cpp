// Keys that come faster than frames can go out: every key is still a full
// pass over the screen model, but a frame is sent only when the program is
// about to wait, so the frames that later input has overtaken never reach the
// display. Checked on the in-memory platform by counting the frames shown
// and what each one showed, and on a pseudo-terminal by the bytes the real
// program writes for a file of keys.

#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <random>
#include <string>
#include <string_view>

#include "console/text_console.h"
#include "form/form_state.h"
#include "form/key_loop.h"
#include "support/memory_platform.h"
#include "support/pty_run.h"

namespace pesalibra {
namespace {

using namespace std::chrono_literals;

constexpr int nameRow = 6;

std::string letters(std::size_t count, unsigned seed) {
  std::mt19937 random(seed);
  std::string text;
  for (std::size_t i = 0; i < count; ++i) text.push_back(static_cast<char>('a' + random() % 26));
  return text;
}

std::string upper(std::string text) {
  for (char& c : text) c = static_cast<char>(c - 'a' + 'A');
  return text;
}

// Columns 1 to 20 of the name row.
std::string nameLine(const CellGrid& grid) {
  std::string text;
  for (int column = 1; column <= 20; ++column) text.push_back(static_cast<char>(grid.at(nameRow, column).character));
  return text;
}

int runToTheEnd(TextConsole& console) {
  FormState form{};
  console.startProgram();
  try {
    runForm(console, form);
  } catch (const ProgramExit& exit) {
    return exit.status;
  }
  return -1;
}

TEST(Overtaken, RedirectedKeysSendAFrameOnlyWhereTheInputRunsDry) {
  MemoryDisplay display;
  display.keepsFrames = true;
  MemoryKeyboard keyboard;
  MemorySystem system;
  system.inputIsConsole = false;
  system.input = letters(3000, 7);
  system.dryBefore = {1000, 2500};
  TextConsole console(display, keyboard, system);

  EXPECT_EQ(runToTheEnd(console), 0);
  EXPECT_EQ(system.inputRead, system.input.size());
  // One frame at each gap, showing the name as the keys before it left it,
  // and the last one before the display is given back at the end of input;
  // none for the passes that later keys overtook.
  ASSERT_EQ(display.frames.size(), 3U);
  EXPECT_EQ(nameLine(display.frames[0]), "    Nome: " + upper(system.input.substr(990, 10)));
  EXPECT_EQ(nameLine(display.frames[1]), "    Nome: " + upper(system.input.substr(2490, 10)));
  EXPECT_EQ(nameLine(display.frames[2]), "    Nome: " + upper(system.input.substr(2990, 10)));
}

TEST(Overtaken, ConsoleKeysTypedAheadAreShownOnceAllArePassed) {
  MemoryDisplay display;
  display.keepsFrames = true;
  MemoryKeyboard keyboard;
  MemorySystem system;
  const std::string typed = letters(500, 11);
  for (const char c : typed) keyboard.press(static_cast<std::uint8_t>(c), 0x1E);
  TextConsole console(display, keyboard, system);

  EXPECT_EQ(runToTheEnd(console), 0);
  EXPECT_TRUE(keyboard.queue.empty());
  ASSERT_EQ(display.frames.size(), 1U);
  EXPECT_EQ(nameLine(display.frames[0]), "    Nome: " + upper(typed.substr(490, 10)));
}

// The real program on an 80 x 43 pseudo-terminal with standard input from a
// file of letters: the output stays the size of a frame or two, where a frame
// for every key would be tens of bytes each.
TEST(Overtaken, ProgramWritesFewBytesForAFileOfKeys) {
  const char* program = std::getenv("PESALIBRA_BINARY");
  if (program == nullptr) GTEST_SKIP() << "PESALIBRA_BINARY is not set";
  constexpr std::size_t keyCount = 20000;

  char path[] = "/tmp/pesalibra-throughput-XXXXXX";
  const int file = mkstemp(path);
  ASSERT_GE(file, 0);
  const std::string input = letters(keyCount, 3);
  ASSERT_EQ(write(file, input.data(), input.size()), static_cast<ssize_t>(input.size()));
  ASSERT_EQ(lseek(file, 0, SEEK_SET), 0);
  unlink(path);

  // Read until the child has closed the terminal, then its status. A
  // program that stops writing and never ends is killed instead of hanging
  // the test.
  std::size_t written = 0;
  e2e::PtyRun run;
  ASSERT_TRUE(run.start({program}, 80, 43, file));
  close(file);
  const e2e::PtyRun::End end = run.waitForEnd(60000ms, [&](std::string_view bytes) { written += bytes.size(); });

  ASSERT_TRUE(end.ended) << "no end in a minute";
  ASSERT_TRUE(end.exited);
  EXPECT_EQ(end.status, 0);
  EXPECT_GT(written, 0U);  // the terminal was taken and given back
  EXPECT_LT(written, 4000U) << "bytes written for " << keyCount << " keys";
}

}  // namespace
}  // namespace pesalibra
