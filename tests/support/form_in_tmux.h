#pragma once
// The program in a detached tmux window, for the end-to-end tests of its end
// paths: the form known to be drawn and taking keys, and the terminal checked
// to be given back (settings, screen, cursor, autowrap).
//
// Example:
//   class MyTest : public FormInTmux {};
//   TEST_F(MyTest, EscEnds) {
//     ASSERT_TRUE(tmux_.start(80, 43, TmuxSession::recordedRun(quoted(program_))));
//     expectFormTakingKeys();
//     tmux_.sendHex("1b");
//     expectTerminalGivenBack();
//   }

#include <gtest/gtest.h>

#include <string>

#include "support/code_page_437.h"
#include "support/support.h"
#include "support/tmux_session.h"

namespace pesalibra::e2e {

// The form's name line as the terminal shows it: the label and ten characters.
inline std::string nameLine(const std::u32string& tenCharacters) {
  return testing::utf8(U"    Nome: " + tenCharacters);
}

class FormInTmux : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!TmuxSession::available()) GTEST_SKIP() << TmuxSession::missingReason();
    if (program_.empty()) GTEST_SKIP() << "PESALIBRA_BINARY does not name the program";
  }

  // The form drawn and taking keys: one key typed into the name field.
  void expectFormTakingKeys() {
    ASSERT_TRUE(tmux_.waitForScreen("Pesalibra")) << screen();
    ASSERT_TRUE(tmux_.sendLiteral("a"));
    ASSERT_TRUE(waitForName(U"         A")) << screen();
    EXPECT_EQ(tmux_.modes(), "1 0") << "alternate screen on, cursor hidden";
  }

  bool waitForName(const std::u32string& tenCharacters) {
    const std::string line = nameLine(tenCharacters);
    return waitUntil([&] { return tmux_.row(6).substr(0, line.size()) == line; });
  }

  std::string screen() const {
    std::string text;
    for (const std::string& line : tmux_.capture()) text += line + "\n";
    return text;
  }

  // After a recorded run (TmuxSession::recordedRun) has ended.
  void expectTerminalGivenBack() {
    ASSERT_TRUE(tmux_.waitForFile("after").has_value());
    EXPECT_EQ(tmux_.readFile("after"), tmux_.readFile("before")) << "terminal settings not restored";
    EXPECT_EQ(tmux_.modes(), "0 1") << "alternate screen still on or cursor hidden";
    EXPECT_EQ(tmux_.format("#{wrap_flag}"), "1") << "autowrap left off";
    EXPECT_FALSE(tmux_.screenShows("Nome:")) << "the form is still shown:\n" << screen();
  }

  const std::string program_ = programPath();
  TmuxSession tmux_;
};

}  // namespace pesalibra::e2e
