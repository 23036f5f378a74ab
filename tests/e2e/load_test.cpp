// The program under load.
//
// - Random keys through redirected standard input (one megabyte; ten in the
//   soak run, PESALIBRA_SOAK=1, which ctest runs with the label soak), with
//   the program's display on a
//   pseudo-terminal of the test's own: it ends with status 0 at the end of
//   the input, within a small peak resident size, and everything it sends on
//   the way is only its own sequences and glyphs.
// - Window resizes in tmux while keys are typed (250; a thousand in the soak
//   run), some of them to windows smaller than the form: once the window is
//   large enough, the screen is the form with every key typed.

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "e2e/terminal_stream.h"
#include "support/process.h"
#include "support/pty_run.h"
#include "support/support.h"
#include "support/tmux_session.h"

#ifndef PESALIBRA_MEASURE_RUN
#error "PESALIBRA_MEASURE_RUN must name the measuring helper"
#endif

#if defined(__SANITIZE_ADDRESS__)
#define PESALIBRA_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define PESALIBRA_SANITIZED 1
#endif
#endif
#ifndef PESALIBRA_SANITIZED
#define PESALIBRA_SANITIZED 0
#endif

namespace {

using namespace pesalibra::e2e;
using namespace std::chrono_literals;

constexpr bool sanitized = PESALIBRA_SANITIZED != 0;
// Ten megabytes take minutes in an unoptimised build: only the soak run
// types them all.
bool soakRun() {
  const char* soak = std::getenv("PESALIBRA_SOAK");
  return soak != nullptr && std::string_view(soak) == "1";
}
const std::size_t loadBytes = soakRun() ? std::size_t{10} << 20 : std::size_t{1} << 20;
constexpr long residentLimitKiB = 16 * 1024;

// The figures measure_run wrote: "pid P exit E signal S maxrss K cpu_us U".
struct Measured {
  long pid = -1;
  int exit = -1;
  int signal = -1;
  long maxResidentKiB = -1;
  long cpuMicroseconds = -1;
};

std::optional<Measured> readMeasured(const std::filesystem::path& file) {
  std::ifstream in(file);
  std::string word;
  Measured m;
  int found = 0;
  while (in >> word) {
    if (word == "pid" && in >> m.pid) ++found;
    if (word == "exit" && in >> m.exit) ++found;
    if (word == "signal" && in >> m.signal) ++found;
    if (word == "maxrss" && in >> m.maxResidentKiB) ++found;
    if (word == "cpu_us" && in >> m.cpuMicroseconds) ++found;
  }
  return found == 5 ? std::optional<Measured>(m) : std::nullopt;
}

class LoadTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (program_.empty()) GTEST_SKIP() << "PESALIBRA_BINARY does not name the program";
    ASSERT_FALSE(directory_.path().empty());
  }

  const std::string program_ = programPath();
  const ScratchDirectory directory_{"pesalibra-load"};
};

TEST_F(LoadTest, RandomKeysThroughRedirectedInputEndAtTheEndOfInputInLittleMemory) {
  // Written in pieces, so the test itself stays small.
  const std::filesystem::path keys = directory_.path() / "keys";
  {
    std::ofstream out(keys, std::ios::binary);
    std::mt19937 random(20261222);
    std::array<char, 65536> piece{};
    std::size_t written = 0;
    while (written < loadBytes) {
      std::size_t length = 0;
      while (length < piece.size() && written + length < loadBytes) {
        const auto byte = static_cast<char>(random() & 0xFFU);
        if (byte != '\x1b') piece[length++] = byte;  // Esc would end the run
      }
      out.write(piece.data(), static_cast<std::streamsize>(length));
      written += length;
    }
    ASSERT_TRUE(out.good());
  }
  ASSERT_EQ(std::filesystem::file_size(keys), loadBytes);

  const int input = open(keys.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(input, 0);
  const std::filesystem::path report = directory_.path() / "measured";
  const std::filesystem::path errors = directory_.path() / "stderr";
  const int errorOutput = open(errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  ASSERT_GE(errorOutput, 0);
  TerminalStream stream(80, 43);
  stream.allowOnly(codePage437Glyphs());
  std::size_t sent = 0;
  PtyRun run;
  ASSERT_TRUE(run.start({PESALIBRA_MEASURE_RUN, report.string(), program_}, 80, 43, input, false, errorOutput));
  close(input);
  close(errorOutput);
  // A generous bound: an unoptimised build takes a few minutes.
  const PtyRun::End end = run.waitForEnd(900000ms, [&](std::string_view bytes) {
    sent += bytes.size();
    stream.feed(bytes);
  });
  stream.finish();
  ASSERT_TRUE(end.ended) << "still running";
  ASSERT_TRUE(end.exited && end.status == 0) << "measure_run failed: " << end.status << "/" << end.signal;

  const std::optional<Measured> measured = readMeasured(report);
  ASSERT_TRUE(measured.has_value());
  std::cout << "random keys: " << loadBytes << " bytes, " << sent << " bytes to the terminal, peak resident "
            << measured->maxResidentKiB << " KiB, CPU " << measured->cpuMicroseconds / 1000 << " ms"
            << (sanitized ? " (sanitizer build)" : "") << "\n";
  RecordProperty("peak_resident_kib", std::to_string(measured->maxResidentKiB));
  RecordProperty("input_bytes", std::to_string(loadBytes));
  EXPECT_EQ(measured->signal, 0);
  EXPECT_EQ(measured->exit, 0);
  EXPECT_EQ(readFile(errors).value_or(""), "");
  EXPECT_TRUE(stream.ok()) << stream.error();
  EXPECT_FALSE(stream.alternateScreen());
  EXPECT_TRUE(stream.cursorShown());
  EXPECT_GT(stream.glyphs(), 0);
  if (sanitized) {
    std::cout << "the sanitizer's own memory is in that figure; the limit is checked in the plain builds\n";
  } else {
    EXPECT_LT(measured->maxResidentKiB, residentLimitKiB) << "peak resident size";
  }
}

// The same on the terminal itself: random keys typed as fast as the program
// takes them (no Esc and none of the C1 bytes that begin a control sequence or
// string, so no escape sequences either), then ten letters, which must be the
// name field's last ten characters, then Esc.
TEST_F(LoadTest, RandomKeysTypedOnTheTerminalAreAllTakenInLittleMemory) {
  const std::size_t typedBytes = sanitized ? std::size_t{256} << 10 : std::size_t{1} << 20;
  std::string keys;
  keys.reserve(typedBytes);
  std::mt19937 random(1222);
  while (keys.size() < typedBytes) {
    const auto byte = static_cast<std::uint8_t>(random() & 0xFFU);
    constexpr std::string_view introducers = "\x1b\x8f\x90\x98\x9b\x9d\x9e\x9f";
    if (introducers.find(static_cast<char>(byte)) == std::string_view::npos) keys += static_cast<char>(byte);
  }
  const std::filesystem::path report = directory_.path() / "measured";
  TerminalStream stream(80, 43);
  stream.allowOnly(codePage437Glyphs());
  const auto sink = [&](std::string_view bytes) { stream.feed(bytes); };
  const auto nameShown = [&](const std::u32string& ten) {
    return TerminalStream::rowText(stream.screen(), 6).substr(0, 20) == U"    Nome: " + ten;
  };
  PtyRun run;
  ASSERT_TRUE(run.start({PESALIBRA_MEASURE_RUN, report.string(), program_}, 80, 43));
  ASSERT_TRUE(waitUntil([&] { return run.readOnce(10, sink) && nameShown(U"          "); }, 10000ms))
      << "the form did not appear: " << stream.error();
  ASSERT_TRUE(run.typeAll(keys, sink, 600000ms)) << "the program stopped taking keys";
  // Reading on while typing: a plain write could wait on a full input queue
  // while the program waits on its full output, each for the other.
  ASSERT_TRUE(run.typeAll("abcdefghij", sink, 600000ms));
  EXPECT_TRUE(waitUntil([&] { return run.readOnce(10, sink) && nameShown(U"ABCDEFGHIJ"); }, 600000ms))
      << "the last keys are not in the name field: "
      << TerminalStream::utf8(TerminalStream::rowText(stream.screen(), 6)) << " " << stream.error();
  ASSERT_TRUE(run.typeAll("\x1b", sink, 10000ms));
  const PtyRun::End end = run.waitForEnd(10000ms, sink);
  stream.finish();
  ASSERT_TRUE(end.ended) << "still running after Esc";
  const std::optional<Measured> measured = readMeasured(report);
  ASSERT_TRUE(measured.has_value());
  std::cout << "typed keys: " << typedBytes << " bytes, peak resident " << measured->maxResidentKiB << " KiB, CPU "
            << measured->cpuMicroseconds / 1000 << " ms" << (sanitized ? " (sanitizer build)" : "") << "\n";
  EXPECT_EQ(measured->exit, 0);
  EXPECT_EQ(measured->signal, 0);
  EXPECT_TRUE(stream.ok()) << stream.error();
  EXPECT_FALSE(stream.alternateScreen());
  EXPECT_TRUE(stream.cursorShown());
  if (!sanitized) {
    EXPECT_LT(measured->maxResidentKiB, residentLimitKiB) << "peak resident size";
  }
}

// ---------------------------------------------------------------------------
// Resizes

// One row of the form's screen, columns from 1, as the window shows it.
class ExpectedScreen {
 public:
  ExpectedScreen() : rows_(43, std::u32string(80, U' ')) {
    put(1, 1, U" * Pesalibra *");
    const std::array<std::u32string, 40> picture = pictureRows();
    for (int row = 2; row <= 41; ++row) put(row, 50, picture[static_cast<std::size_t>(row - 2)]);
  }

  // The form block with the name field holding `name` (ten characters or
  // fewer, left-padded to ten) and every other field empty, field 0 selected.
  void form(const std::u32string& name) {
    const std::u32string padded = name.empty() ? U"" : std::u32string(10 - name.size(), U' ') + name;
    put(6, 1, U"    Nome: " + padded + std::u32string(16 - padded.size(), U' '));
    put(8, 1, U" Cognome: " + std::u32string(16, U' '));
    put(10, 1, U"   Sesso:   ");
    put(12, 1, U"     Et\u00E0:   0 anni");
    put(14, 1, U"    Peso:   0.0 Kg");
    put(16, 1, U" Altezza:   0 cm");
    put(18, 1, U" Ind. Massa:   0.00 Kg/mq" + std::u32string(30, U' '));
    put(20, 1, U"Indicazioni: " + std::u32string(25, U' '));
  }

  // Rows as capture-pane prints them in a window of columns x rows: cut at
  // the window's width, blank beyond the form, trailing blanks dropped.
  std::vector<std::string> lines(int columns, int rows) const {
    std::vector<std::string> out;
    for (int row = 1; row <= rows; ++row) {
      std::u32string text = row <= 43 ? rows_[static_cast<std::size_t>(row - 1)] : std::u32string();
      if (static_cast<int>(text.size()) > columns) text.resize(static_cast<std::size_t>(columns));
      while (!text.empty() && text.back() == U' ') text.pop_back();
      out.push_back(TerminalStream::utf8(text));
    }
    return out;
  }

 private:
  void put(int row, int column, const std::u32string& text) {
    std::u32string& line = rows_[static_cast<std::size_t>(row - 1)];
    for (std::size_t i = 0; i < text.size() && column - 1 + static_cast<int>(i) < 80; ++i) {
      line[static_cast<std::size_t>(column - 1) + i] = text[i];
    }
  }

  static std::array<std::u32string, 40> pictureRows() {
    std::array<std::u32string, 40> rows{};
    std::size_t i = 0;
    const auto add = [&](const std::u32string& text, int times = 1) {
      for (int n = 0; n < times; ++n) rows.at(i++) = text;
    };
    add(U"      \u2554\u2550\u2550\u2550\u2550\u2550\u2550\u2550\u2550\u2550\u2550\u2550\u2550\u2550\u2550\u2557");
    add(U"      \u2551 \u250C\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u252C\u2510\u2551");
    add(U"      \u2551 \u2502\u2588\u2588 \u2588\u2588\u2588 \u2588\u2588\u2588\u2502\u2502\u2551");
    add(U"      \u2551 \u2502 \u2588 \u2588 \u2588 \u2588 \u2588\u2502\u2502\u2551");
    add(U"      \u2551 \u2502 \u2588 \u2588\u2588\u2588 \u2588\u2588\u2588\u2502\u2502\u2551");
    add(U"      \u2551 \u2514\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u2534\u2518\u2551");
    add(U"      \u255A\u2550\u2550\u2550\u2550\u2557   \u2554\u2566\u2550\u2550\u2550\u2550\u255D");
    add(U"           \u2551   \u2551\u2551", 21);
    add(U"        \u2554\u2550\u2550\u255D   \u255A\u2569\u2550\u2566\u2557");
    add(U"       \u2554\u255D         \u255A\u256C\u2557");
    add(U"      \u2554\u255D           \u255A\u256C\u2557");
    add(U"     \u2554\u255D             \u255A\u256C\u2557");
    add(U"     \u2551               \u2551\u2551", 2);
    add(U"  "
        U"\u2554\u2550\u2550\u2569\u2550\u2550\u2550\u2550\u2550\u2550\u2550\u2550\u2550\u2550\u2550\u2550\u2550\u2550"
        U"\u2550\u2569"
        U"\u2569\u2550\u2566\u2557");
    add(U"  "
        U"\u255A\u2550\u2550\u2566\u2550\u2550\u2550\u2550\u2566\u2566\u2566\u2566\u2566\u2566\u2566\u2550\u2550\u2550"
        U"\u2550\u2566"
        U"\u2566\u2550\u2569\u255D");
    add(U" \u2554\u2550\u2550\u2550\u2569\u2550\u2550\u2550\u2550\u2569\u2569\u2569\u2569\u2569\u2569\u2569\u2550\u2550"
        U"\u2550"
        U"\u2550\u2569\u2569\u2550\u2550\u2566\u2557");
    add(U" \u2551                       \u2551\u2551", 2);
    add(U" \u255A" + std::u32string(23, U'\u2550') + U"\u2569\u255D");
    return rows;
  }

  std::vector<std::u32string> rows_;
};

class ResizeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!TmuxSession::available()) GTEST_SKIP() << TmuxSession::missingReason();
    if (program_.empty()) GTEST_SKIP() << "PESALIBRA_BINARY does not name the program";
  }

  // The pane shows exactly `want` (capture-pane's lines).
  bool shows(const std::vector<std::string>& want) const { return tmux_.capture() == want; }

  std::string differences(const std::vector<std::string>& want) const {
    const std::vector<std::string> got = tmux_.capture();
    std::ostringstream out;
    for (std::size_t i = 0; i < std::max(got.size(), want.size()); ++i) {
      const std::string g = i < got.size() ? got[i] : "<none>";
      const std::string w = i < want.size() ? want[i] : "<none>";
      if (g != w) out << "row " << i + 1 << ":\n  got  [" << g << "]\n  want [" << w << "]\n";
    }
    return out.str();
  }

  const std::string program_ = programPath();
  TmuxSession tmux_;
};

// A thousand resizes in the soak run, a quarter of that in the everyday one:
// each is two tmux commands, which a busy machine makes slow.
TEST_F(ResizeTest, ManyResizesWhileTypingLeaveTheFormWithEveryKey) {
  const int resizes = soakRun() ? 1000 : 250;
  ASSERT_TRUE(tmux_.start(80, 43, TmuxSession::recordedRun(quoted(program_))));
  ExpectedScreen expected;
  expected.form(U"");
  ASSERT_TRUE(waitUntil([&] { return shows(expected.lines(80, 43)); })) << differences(expected.lines(80, 43));

  struct Size {
    int columns;
    int rows;
  };
  // Large enough, and too small in width, height or both.
  const std::array<Size, 8> sizes = {Size{80, 43}, Size{70, 30},  Size{100, 50}, Size{80, 20},
                                     Size{79, 43}, Size{120, 44}, Size{40, 10},  Size{81, 42}};
  const std::u32string letters = U"ABCDEFGHIJKLMNOPQRSTUVWXYZ";
  std::u32string typed;
  for (int i = 0; i < resizes; ++i) {
    const Size size = sizes[static_cast<std::size_t>(i) % sizes.size()];
    ASSERT_TRUE(tmux_.resize(size.columns, size.rows)) << "resize " << i;
    const char32_t letter = letters[static_cast<std::size_t>(i * 7) % letters.size()];
    ASSERT_TRUE(tmux_.sendLiteral(std::string(1, static_cast<char>(letter - U'A' + 'a'))));
    typed += letter;
    if (i % 100 == 99) {
      // Now and then, with the window large enough: every key so far is there.
      ASSERT_TRUE(tmux_.resize(80, 43));
      ExpectedScreen now;
      now.form(typed.substr(typed.size() - 10));
      ASSERT_TRUE(waitUntil([&] { return shows(now.lines(80, 43)); })) << "after " << i + 1 << " resizes\n"
                                                                       << differences(now.lines(80, 43));
    }
  }
  ExpectedScreen last;
  last.form(typed.substr(typed.size() - 10));
  struct Check {
    Size size;
    std::string what;
  };
  const std::array<Check, 4> checks = {Check{{80, 43}, "the form's own size"},
                                       Check{{100, 50}, "larger: blank beyond the form"},
                                       Check{{70, 30}, "smaller: what fits"}, Check{{80, 43}, "large enough again"}};
  for (const Check& check : checks) {
    ASSERT_TRUE(tmux_.resize(check.size.columns, check.size.rows));
    const std::vector<std::string> want = last.lines(check.size.columns, check.size.rows);
    EXPECT_TRUE(waitUntil([&] { return shows(want); })) << check.what << "\n" << differences(want);
  }
  EXPECT_FALSE(tmux_.readFile("status").has_value()) << "the program ended";
  ASSERT_TRUE(tmux_.sendHex("1b"));
  EXPECT_EQ(tmux_.waitForFile("status"), "0");
  ASSERT_TRUE(tmux_.waitForFile("after").has_value());
  EXPECT_EQ(tmux_.readFile("after"), tmux_.readFile("before"));
  EXPECT_EQ(tmux_.modes(), "0 1");
}

}  // namespace
