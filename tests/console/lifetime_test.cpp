// The program's lifetime over fakes that write one shared timeline: start-up,
// the end actions, the normal end and the fatal-error report with its key wait.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "console/text_console.h"
#include "format/run_time_error.h"
#include "platform/display.h"
#include "platform/keyboard.h"
#include "platform/system.h"
#include "support/memory_platform.h"

namespace pesalibra {
namespace {

using Timeline = std::vector<std::string>;

class TimelineDisplay final : public Display {
 public:
  explicit TimelineDisplay(Timeline& timeline) : timeline_(timeline) {}
  bool graphicsMode = true;
  int windowRows = 43;

  bool isPresent() override { return graphicsMode; }
  bool canShowText(int columns, int rows) override { return columns <= 80 && rows <= windowRows; }
  void takeOver() override { timeline_.emplace_back("takeOver"); }
  void show(const CellGrid& /*grid*/) override { timeline_.emplace_back("show"); }
  bool needsRepaint() const override { return false; }
  void bell() override { timeline_.emplace_back("bell"); }
  void giveBack() override { timeline_.emplace_back("giveBack"); }

 private:
  Timeline& timeline_;
};

// `typed` waits already; `duringWait` arrives once the program sleeps.
class TimelineKeyboard final : public Keyboard {
 public:
  explicit TimelineKeyboard(Timeline& timeline) : timeline_(timeline) {}
  std::deque<KeyEvent> typed;
  std::deque<KeyEvent> duringWait;

  bool keyWaiting() override { return !typed.empty(); }
  KeyEvent takeKey() override {
    const KeyEvent event = typed.front();
    typed.pop_front();
    timeline_.push_back("take " + std::string(1, static_cast<char>(event.character)));
    return event;
  }
  bool gone() const override { return typed.empty() && duringWait.empty(); }
  void waitForInput() override {
    timeline_.emplace_back("wait");
    if (!duringWait.empty()) {
      typed.push_back(duringWait.front());
      duringWait.pop_front();
    }
  }
  void discardTyped() override {
    timeline_.emplace_back("discard");
    typed.clear();
  }
  bool extendedReporting() const override { return true; }

 private:
  Timeline& timeline_;
};

class TimelineSystem final : public System {
 public:
  explicit TimelineSystem(Timeline& timeline) : timeline_(timeline) {}
  bool inputIsConsole = true;
  bool outputIsConsole = true;
  std::string output;

  bool standardInputIsConsole() override { return inputIsConsole; }
  bool standardOutputIsConsole() override { return outputIsConsole; }
  bool readStandardInputByte(std::uint8_t& /*byte*/) override { return false; }
  bool standardInputReady() override { return true; }
  bool waitForStandardInput() override { return true; }
  void writeStandardOutput(std::string_view bytes) override {
    output.append(bytes);
    timeline_.push_back("out " + std::string(bytes));
  }
  void enterRawInput() override { timeline_.emplace_back("breakOff"); }
  void leaveRawInput() override { timeline_.emplace_back("breakRestored"); }
  void shortPause() override { timeline_.emplace_back("pause"); }
  [[noreturn]] void exitProcess(int status) override {
    timeline_.push_back("exit " + std::to_string(status));
    throw ProgramExit{status};
  }

 private:
  Timeline& timeline_;
};

class LifetimeTest : public ::testing::Test {
 protected:
  Timeline timeline;
  TimelineDisplay display{timeline};
  TimelineKeyboard keyboard{timeline};
  TimelineSystem system{timeline};
  TextConsole console{display, keyboard, system};

  // Starts the program and forgets what start-up wrote on the timeline.
  void start() {
    console.startProgram();
    timeline.clear();
  }

  // Runs `body` to the end of the program; its exit status.
  template <typename Body>
  std::optional<int> runToEnd(Body body) {
    try {
      body();
    } catch (const ProgramExit& exit) {
      return exit.status;
    }
    return std::nullopt;
  }

  // The form's failing first statement, reported as main reports it.
  std::optional<int> failModeRequest() {
    display.graphicsMode = false;
    return runToEnd([&] {
      try {
        console.screen().setScreenMode(12, 1);
      } catch (const RunTimeError& error) {
        console.raiseFatalError(error.number(), error.where());
      }
    });
  }
};

constexpr std::string_view report = "\r\nIllegal function call in module PESALIB  at address 1A2B:00C3\r\n";
constexpr std::string_view prompt = "\r\nHit any key to return to system";

TEST_F(LifetimeTest, StartUpSwitchesBreakCheckingOffAndKeepsTypedKeys) {
  system.inputIsConsole = false;
  keyboard.typed.push_back({'a', 0x1E});
  console.startProgram();
  EXPECT_EQ(timeline, Timeline{"breakOff"});
  EXPECT_FALSE(console.inputIsConsole());
  EXPECT_TRUE(console.outputIsConsole());
  EXPECT_EQ(keyboard.typed.size(), 1U);
}

TEST_F(LifetimeTest, EndProgramRunsEndActionsInOrderThenRestoresAndExitsZero) {
  start();
  console.screen().clearScreen();  // the screen is in use: restoreDisplay gives it back
  console.addEndAction([&] { timeline.emplace_back("first"); });
  console.addEndAction([&] { timeline.emplace_back("second"); });
  EXPECT_EQ(runToEnd([&] { console.endProgram(); }), 0);
  EXPECT_EQ(timeline, (Timeline{"show", "giveBack", "first", "second", "breakRestored", "exit 0"}));
  EXPECT_EQ(system.output, "");
  EXPECT_EQ(console.errorNumber(), 0);
}

TEST_F(LifetimeTest, EndPathEnteredAgainFromAnEndActionRunsEveryActionOnce) {
  start();
  console.addEndAction([&] { timeline.emplace_back("first"); });
  console.addEndAction([&] {
    timeline.emplace_back("second");
    console.endProgram();
  });
  console.addEndAction([&] { timeline.emplace_back("third"); });
  EXPECT_EQ(runToEnd([&] { console.endProgram(); }), 0);
  EXPECT_EQ(timeline, (Timeline{"first", "second", "third", "breakRestored", "exit 0"}));
}

TEST_F(LifetimeTest, FatalErrorOnTheConsoleReportsPromptsDiscardsThenWaitsForOneKey) {
  start();
  keyboard.typed.push_back({'x', 0x2D});       // typed before the wait: discarded
  keyboard.duringWait.push_back({'y', 0x15});  // typed during the wait: ends it
  keyboard.duringWait.push_back({'z', 0x2C});  // never waited for
  EXPECT_EQ(runToEnd([&] { console.raiseFatalError(5, {0x1A2B, 0x00C3}); }), 0);
  EXPECT_EQ(system.output, std::string(report) + std::string(prompt) + "\r\n");
  // The alternate screen is left for the report (no screen operation ran, so
  // there is no frame to send first).
  EXPECT_EQ(timeline, (Timeline{"giveBack", "out " + std::string(report), "out " + std::string(prompt), "pause",
                                "discard", "wait", "take y", "out \r\n", "breakRestored", "exit 0"}));
  EXPECT_EQ(console.errorNumber(), 5);
}

TEST_F(LifetimeTest, FatalErrorWithoutBothStreamsOnTheConsoleNeitherPromptsNorWaits) {
  struct StreamCase {
    bool inputIsConsole;
    bool outputIsConsole;
    Timeline expected;
  };
  const std::vector<StreamCase> cases = {
      {true, false, {"out " + std::string(report), "breakRestored", "exit 0"}},
      {false, true, {"giveBack", "out " + std::string(report), "breakRestored", "exit 0"}},
      {false, false, {"out " + std::string(report), "breakRestored", "exit 0"}},
  };
  for (const StreamCase& c : cases) {
    Timeline caseTimeline;
    TimelineDisplay caseDisplay(caseTimeline);
    TimelineKeyboard caseKeyboard(caseTimeline);
    TimelineSystem caseSystem(caseTimeline);
    caseSystem.inputIsConsole = c.inputIsConsole;
    caseSystem.outputIsConsole = c.outputIsConsole;
    caseKeyboard.typed.push_back({'x', 0x2D});
    TextConsole caseConsole(caseDisplay, caseKeyboard, caseSystem);
    caseConsole.startProgram();
    caseTimeline.clear();
    EXPECT_EQ(runToEnd([&] { caseConsole.raiseFatalError(5, {0x1A2B, 0x00C3}); }), 0);
    EXPECT_EQ(caseSystem.output, report);
    EXPECT_EQ(caseTimeline, c.expected) << "input console " << c.inputIsConsole << ", output console "
                                        << c.outputIsConsole;
  }
}

TEST_F(LifetimeTest, ReportNamesTheErrorAndPrintsTheLocationInUpperCaseHex) {
  struct MessageCase {
    int number;
    ErrorLocation where;
    std::string expected;
  };
  const std::vector<MessageCase> cases = {
      {5, {0x0000, 0x0001}, "\r\nIllegal function call in module PESALIB  at address 0000:0001\r\n"},
      {6, {0xFFFF, 0xABCD}, "\r\nOverflow in module PESALIB  at address FFFF:ABCD\r\n"},
      {13, {0x0F0E, 0x00A0}, "\r\nType mismatch in module PESALIB  at address 0F0E:00A0\r\n"},
  };
  for (const MessageCase& c : cases) {
    Timeline caseTimeline;
    TimelineDisplay caseDisplay(caseTimeline);
    TimelineKeyboard caseKeyboard(caseTimeline);
    TimelineSystem caseSystem(caseTimeline);
    caseSystem.outputIsConsole = false;
    TextConsole caseConsole(caseDisplay, caseKeyboard, caseSystem);
    caseConsole.startProgram();
    EXPECT_EQ(runToEnd([&] { caseConsole.raiseFatalError(c.number, c.where); }), 0);
    EXPECT_EQ(caseSystem.output, c.expected);
  }
}

TEST_F(LifetimeTest, FailedModeRequestIsReportedThenTheDisplayGivenBackAfterTheKey) {
  start();
  keyboard.duringWait.push_back({'k', 0x25});
  EXPECT_EQ(failModeRequest(), 0);
  EXPECT_EQ(console.errorNumber(), 5);
  const std::string& out = system.output;
  const std::string_view head = "\r\nIllegal function call in module PESALIB  at address ";
  ASSERT_EQ(out.size(), head.size() + 9 + 2 + prompt.size() + 2) << out;
  EXPECT_EQ(out.substr(0, head.size()), head);
  EXPECT_EQ(out.substr(head.size() + 9), "\r\n" + std::string(prompt) + "\r\n");
  // The frame first, then the alternate screen is left; restoreDisplay comes after the key.
  ASSERT_GE(timeline.size(), 3U);
  EXPECT_EQ(timeline[0], "show");
  EXPECT_EQ(timeline[1], "giveBack");
  EXPECT_EQ(timeline[timeline.size() - 3], "giveBack");
}

TEST_F(LifetimeTest, LocationIdentifiesTheFailingStatement) {
  const auto where = [](TextConsole& failing, bool textSize) -> std::optional<ErrorLocation> {
    try {
      if (textSize) {
        failing.screen().setScreenMode(12, 1);
        failing.screen().setTextSize(80, 43);
      } else {
        failing.screen().setScreenMode(12, 1);
      }
    } catch (const RunTimeError& error) {
      return error.where();
    }
    return std::nullopt;
  };
  const auto run = [&](bool graphics, int windowRows, bool textSize) {
    Timeline caseTimeline;
    TimelineDisplay caseDisplay(caseTimeline);
    TimelineKeyboard caseKeyboard(caseTimeline);
    TimelineSystem caseSystem(caseTimeline);
    caseDisplay.graphicsMode = graphics;
    caseDisplay.windowRows = windowRows;
    TextConsole caseConsole(caseDisplay, caseKeyboard, caseSystem);
    caseConsole.startProgram();
    return where(caseConsole, textSize);
  };
  const std::optional<ErrorLocation> mode = run(false, 43, false);
  const std::optional<ErrorLocation> modeAgain = run(false, 43, false);
  const std::optional<ErrorLocation> size = run(true, 25, true);
  ASSERT_TRUE(mode && modeAgain && size);
  EXPECT_EQ(*mode, *modeAgain);
  EXPECT_NE(*mode, *size);
}

TEST_F(LifetimeTest, ErrorRaisedWhileEndingIsNotReportedAgainAndActionsStillRunOnce) {
  start();
  console.addEndAction([&] {
    timeline.emplace_back("first");
    console.raiseFatalError(6, {0x0001, 0x0002});
  });
  console.addEndAction([&] { timeline.emplace_back("second"); });
  EXPECT_EQ(runToEnd([&] { console.raiseFatalError(5, {0x1A2B, 0x00C3}); }), 0);
  EXPECT_EQ(console.errorNumber(), 5);
  EXPECT_EQ(system.output, std::string(report) + std::string(prompt) + "\r\n");
  EXPECT_EQ(timeline.back(), "exit 0");
  EXPECT_EQ(std::count(timeline.begin(), timeline.end(), "first"), 1);
  EXPECT_EQ(std::count(timeline.begin(), timeline.end(), "second"), 1);
  EXPECT_EQ(std::count(timeline.begin(), timeline.end(), "breakRestored"), 1);
}

}  // namespace
}  // namespace pesalibra
