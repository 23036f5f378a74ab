// Control strings, terminal replies and reports typed at the running form in
// tmux, between ordinary keys: only the ordinary keys reach the name field.
// And Esc pressed twice in one write ends the program with status 0.

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "platform/ecma48/key_decoder.h"
#include "support/process.h"
#include "support/support.h"
#include "support/tmux_session.h"

namespace pesalibra::e2e {
namespace {

constexpr int nameRow = 6;
constexpr std::size_t nameWidth = 10;

class ControlStringsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!TmuxSession::available()) GTEST_SKIP() << TmuxSession::missingReason();
    if (program_.empty()) GTEST_SKIP() << "PESALIBRA_BINARY does not name the program";
    ASSERT_TRUE(tmux_.start(80, 43, TmuxSession::recordedRun(quoted(program_))));
    ASSERT_TRUE(tmux_.waitForScreen("Nome:")) << screen();
  }

  // The name field's row once it shows the last ten of `typed` (upper case,
  // right-aligned), within the bound of waitUntil.
  bool waitForName(const std::string& typed) {
    std::string shown = typed.size() > nameWidth ? typed.substr(typed.size() - nameWidth) : typed;
    for (char& c : shown) c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
    const std::string line = "    Nome: " + std::string(nameWidth - shown.size(), ' ') + shown;
    return waitUntil([&] { return tmux_.row(nameRow).substr(0, line.size()) == line; });
  }

  std::string screen() const {
    std::string text;
    for (const std::string& line : tmux_.capture()) text += line + "\n";
    return text;
  }

  void expectEndedAndGivenBack() {
    EXPECT_EQ(tmux_.waitForFile("status"), "0") << screen();
    ASSERT_TRUE(tmux_.waitForFile("after").has_value());
    EXPECT_EQ(tmux_.readFile("after"), tmux_.readFile("before")) << "terminal settings not restored";
    EXPECT_EQ(tmux_.modes(), "0 1") << "alternate screen still on or cursor hidden";
  }

  const std::string program_ = programPath();
  TmuxSession tmux_;
};

struct Junk {
  const char* name;
  const char* hex;  // sent in one write
};

// One of each class: every control string in its 7-bit and C1 forms, replies
// to the usual queries, reports of modes this program never turns on, and
// malformed sequences.
const std::vector<Junk> junk = {
    {"OSC title, BEL", "1b 5d 30 3b 65 76 69 6c 07"},
    {"OSC title, ESC \\", "1b 5d 32 3b 65 76 69 6c 1b 5c"},
    {"OSC colour reply", "1b 5d 31 31 3b 72 67 62 3a 30 2f 30 2f 30 1b 5c"},
    {"C1 OSC, C1 ST", "9d 30 3b 65 76 69 6c 9c"},
    {"DCS reply", "1b 50 31 24 72 30 6d 1b 5c"},
    {"C1 DCS", "90 3e 7c 78 74 65 72 6d 9c"},
    {"SOS", "1b 58 73 6f 73 1b 5c"},
    {"PM", "1b 5e 70 6d 1b 5c"},
    {"APC", "1b 5f 47 69 3d 31 3b 4f 4b 1b 5c"},
    {"C1 APC", "9f 47 69 3d 31 9c"},
    {"device attributes", "1b 5b 3f 36 34 3b 31 3b 32 63"},
    {"secondary device attributes", "1b 5b 3e 34 31 3b 33 39 30 3b 30 63"},
    {"C1 device attributes", "9b 3f 36 34 3b 31 63"},
    {"DEC private mode report", "1b 5b 3f 32 30 32 36 3b 32 24 79"},
    {"ANSI mode report", "1b 5b 34 3b 32 24 79"},
    {"cursor position report", "1b 5b 31 32 3b 34 30 52"},
    {"window size report", "1b 5b 38 3b 34 33 3b 38 30 74"},
    {"X10 mouse report", "1b 5b 4d 20 21 21"},
    {"SGR mouse report", "1b 5b 3c 30 3b 31 30 3b 35 4d"},
    {"urxvt mouse report", "1b 5b 33 32 3b 31 30 3b 35 4d"},
    {"focus report", "1b 5b 49"},
    {"C0 inside a CSI", "1b 5b 31 3b 35 0d 44"},
    {"intermediate byte", "1b 5b 31 3b 35 21 44"},
};

TEST_F(ControlStringsTest, StringsAndRepliesBetweenKeysTypeNothing) {
  std::string typed;
  const std::string letters = "abcdefghijklmnopqrstuvwxyz";
  for (std::size_t i = 0; i < junk.size(); ++i) {
    SCOPED_TRACE(junk[i].name);
    ASSERT_TRUE(tmux_.sendHex(junk[i].hex));
    const std::string letter(1, letters[i % letters.size()]);
    ASSERT_TRUE(tmux_.sendLiteral(letter));
    typed += letter;
    ASSERT_TRUE(waitForName(typed)) << screen();
  }
  EXPECT_EQ(tmux_.row(8).substr(0, 10), " Cognome: ") << "a key moved the selection";
  EXPECT_FALSE(tmux_.readFile("status").has_value()) << "the program ended";
  ASSERT_TRUE(tmux_.sendHex("1b"));
  expectEndedAndGivenBack();
}

TEST_F(ControlStringsTest, AStringCutByAPauseIsDroppedAndLaterKeysArrive) {
  ASSERT_TRUE(tmux_.sendLiteral("a"));
  ASSERT_TRUE(waitForName("a"));
  ASSERT_TRUE(tmux_.sendHex("1b 5d 30 3b 65 76 69 6c"));  // OSC 0;evil, never ended
  // A key typed before the pause has passed is taken for the string's rest
  // (and starts the pause again): type one, and another only once more than
  // the pause has gone by without it showing, until one shows.
  const auto longerThanThePause =
      std::chrono::duration_cast<std::chrono::milliseconds>(KeyDecoder::stringTimeout + std::chrono::milliseconds(200));
  EXPECT_TRUE(waitUntil(
      [&] {
        tmux_.sendLiteral("b");
        return waitUntil([&] { return tmux_.row(nameRow).find('B') != std::string::npos; }, longerThanThePause);
      },
      5000ms))
      << screen();
  EXPECT_TRUE(waitForName("ab")) << screen();
  ASSERT_TRUE(tmux_.sendLiteral("c"));
  EXPECT_TRUE(waitForName("abc")) << screen();
  ASSERT_TRUE(tmux_.sendHex("1b"));
  expectEndedAndGivenBack();
}

TEST_F(ControlStringsTest, EscPressedTwiceInOneWriteEnds) {
  ASSERT_TRUE(tmux_.sendLiteral("a"));
  ASSERT_TRUE(waitForName("a"));
  ASSERT_TRUE(tmux_.sendHex("1b 1b"));
  expectEndedAndGivenBack();
}

TEST_F(ControlStringsTest, EscFollowedAtOnceByAReplyEnds) {
  ASSERT_TRUE(tmux_.sendLiteral("a"));
  ASSERT_TRUE(waitForName("a"));
  ASSERT_TRUE(tmux_.sendHex("1b 1b 5d 31 31 3b 72 67 62 3a 30 2f 30 2f 30 07"));
  expectEndedAndGivenBack();
}

}  // namespace
}  // namespace pesalibra::e2e
