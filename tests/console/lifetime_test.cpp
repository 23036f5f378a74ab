// The program's lifetime over the in-memory platform, its display, keyboard
// and system writing one shared timeline: start-up, the end actions, the
// normal end and the fatal-error report with its key wait.

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "console/text_console.h"
#include "format/run_time_error.h"
#include "support/memory_platform.h"

namespace pesalibra {
namespace {

// All three doubles write to the same log, so a test can compare the order of events across
// display, keyboard and system. The log has to be declared first because the doubles are
// constructed with it.
class LifetimeTest : public ::testing::Test {
 protected:
  EventLog timeline;
  MemoryDisplay display{timeline};
  MemoryKeyboard keyboard{timeline};
  MemorySystem system{timeline};
  TextConsole console{display, keyboard, system};

  // Starts the program and forgets what start-up wrote on the timeline.
  void start() {
    // Start-up logs "breakOff". Clearing the log afterwards lets the tests compare it from their
    // own first action.
    console.startProgram();
    timeline.clear();
  }

  // Runs `body` to the end of the program; its exit status.
  template <typename Body>
  std::optional<int> runToEnd(Body body) {
    // An empty result means the body returned without ending the program. Comparing the result
    // with 0 therefore checks both that the exit happened and that its status was 0.
    try {
      body();
    } catch (const ProgramExit& exit) {
      return exit.status;
    }
    return std::nullopt;
  }

  // The form's failing first statement, reported as main reports it.
  std::optional<int> failModeRequest() {
    // Without graphics the mode request raises a RunTimeError. The inner handler passes its number
    // and location to raiseFatalError, and the ProgramExit that follows leaves the lambda and is
    // caught by runToEnd.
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
// No line break follows the prompt text. It is written after the key has been taken, which is why
// the expected outputs append "\r\n" separately.
constexpr std::string_view prompt = "\r\nHit any key to return to system";

TEST_F(LifetimeTest, StartUpSwitchesBreakCheckingOffAndKeepsTypedKeys) {
  // Just one of the two streams is redirected, so the checks below would notice if the console
  // mixed up input and output.
  system.inputIsConsole = false;
  keyboard.queue.push_back({'a', 0x1E});
  console.startProgram();
  EXPECT_EQ(timeline, EventLog{"breakOff"});
  EXPECT_FALSE(console.inputIsConsole());
  EXPECT_TRUE(console.outputIsConsole());
  EXPECT_EQ(keyboard.queue.size(), 1U);
}

TEST_F(LifetimeTest, EndProgramRunsEndActionsInOrderThenRestoresAndExitsZero) {
  start();
  console.screen().clearScreen();  // the screen is in use: restoreDisplay gives it back
  console.addEndAction([&] { timeline.emplace_back("first"); });
  console.addEndAction([&] { timeline.emplace_back("second"); });
  EXPECT_EQ(runToEnd([&] { console.endProgram(); }), 0);
  // "show" stands first because clearing the screen left a frame that had not been sent. The
  // display is given back before the end actions run, and break checking is restored after them.
  EXPECT_EQ(timeline, (EventLog{"show", "giveBack", "first", "second", "breakRestored", "exit 0"}));
  EXPECT_EQ(system.output, "");
  EXPECT_EQ(console.errorNumber(), 0);
}

TEST_F(LifetimeTest, EndPathEnteredAgainFromAnEndActionRunsEveryActionOnce) {
  start();
  console.addEndAction([&] { timeline.emplace_back("first"); });
  console.addEndAction([&] {
    timeline.emplace_back("second");
    // The end path is entered a second time while it is still running. "third" must follow once,
    // and neither "first" nor "second" may start again.
    console.endProgram();
  });
  console.addEndAction([&] { timeline.emplace_back("third"); });
  EXPECT_EQ(runToEnd([&] { console.endProgram(); }), 0);
  EXPECT_EQ(timeline, (EventLog{"first", "second", "third", "breakRestored", "exit 0"}));
}

TEST_F(LifetimeTest, FatalErrorOnTheConsoleReportsPromptsDiscardsThenWaitsForOneKey) {
  start();
  keyboard.queue.push_back({'x', 0x2D});   // typed before the wait: discarded
  keyboard.script.push_back({'y', 0x15});  // typed during the wait: ends it
  keyboard.script.push_back({'z', 0x2C});  // never waited for
  EXPECT_EQ(runToEnd([&] { console.raiseFatalError(5, {0x1A2B, 0x00C3}); }), 0);
  EXPECT_EQ(system.output, std::string(report) + std::string(prompt) + "\r\n");
  // The alternate screen is left for the report (no screen operation ran, so
  // there is no frame to send first).
  EXPECT_EQ(timeline, (EventLog{"giveBack", "out " + std::string(report), "out " + std::string(prompt), "pause",
                                "discard", "wait", "take y", "out \r\n", "breakRestored", "exit 0"}));
  EXPECT_EQ(console.errorNumber(), 5);
}

TEST_F(LifetimeTest, FatalErrorWithoutBothStreamsOnTheConsoleNeitherPromptsNorWaits) {
  struct StreamCase {
    bool inputIsConsole;
    bool outputIsConsole;
    EventLog expected;
  };
  // "giveBack" appears just where the output is the console. With redirected output the report
  // goes elsewhere, so the alternate screen need not be left for it.
  const std::vector<StreamCase> cases = {
      {true, false, {"out " + std::string(report), "breakRestored", "exit 0"}},
      {false, true, {"giveBack", "out " + std::string(report), "breakRestored", "exit 0"}},
      {false, false, {"out " + std::string(report), "breakRestored", "exit 0"}},
  };
  for (const StreamCase& c : cases) {
    EventLog caseTimeline;
    MemoryDisplay caseDisplay(caseTimeline);
    MemoryKeyboard caseKeyboard(caseTimeline);
    MemorySystem caseSystem(caseTimeline);
    caseSystem.inputIsConsole = c.inputIsConsole;
    caseSystem.outputIsConsole = c.outputIsConsole;
    // A key is ready, so a wrongly started wait would add its own events to the timeline and break
    // the exact comparison.
    caseKeyboard.queue.push_back({'x', 0x2D});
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
  // Both halves of the address are padded to four digits: 0x0F0E and 0x00A0 print as 0F0E:00A0.
  const std::vector<MessageCase> cases = {
      {5, {0x0000, 0x0001}, "\r\nIllegal function call in module PESALIB  at address 0000:0001\r\n"},
      {6, {0xFFFF, 0xABCD}, "\r\nOverflow in module PESALIB  at address FFFF:ABCD\r\n"},
      {13, {0x0F0E, 0x00A0}, "\r\nType mismatch in module PESALIB  at address 0F0E:00A0\r\n"},
  };
  for (const MessageCase& c : cases) {
    EventLog caseTimeline;
    MemoryDisplay caseDisplay(caseTimeline);
    MemoryKeyboard caseKeyboard(caseTimeline);
    MemorySystem caseSystem(caseTimeline);
    // With redirected output there is neither prompt nor wait, so the whole output is the report
    // and no key has to be supplied.
    caseSystem.outputIsConsole = false;
    TextConsole caseConsole(caseDisplay, caseKeyboard, caseSystem);
    caseConsole.startProgram();
    EXPECT_EQ(runToEnd([&] { caseConsole.raiseFatalError(c.number, c.where); }), 0);
    EXPECT_EQ(caseSystem.output, c.expected);
  }
}

TEST_F(LifetimeTest, FailedModeRequestIsReportedThenTheDisplayGivenBackAfterTheKey) {
  start();
  keyboard.script.push_back({'k', 0x25});
  EXPECT_EQ(failModeRequest(), 0);
  EXPECT_EQ(console.errorNumber(), 5);
  const std::string& out = system.output;
  const std::string_view head = "\r\nIllegal function call in module PESALIB  at address ";
  // The 9 stands for the address, four digits, a colon and four digits. The first 2 is the line
  // break closing the report, the last the one after the key. The digits themselves are not
  // compared, as they depend on where the failing call stands.
  ASSERT_EQ(out.size(), head.size() + 9 + 2 + prompt.size() + 2) << out;
  EXPECT_EQ(out.substr(0, head.size()), head);
  EXPECT_EQ(out.substr(head.size() + 9), "\r\n" + std::string(prompt) + "\r\n");
  // The frame first, then the alternate screen is left; restoreDisplay comes after the key.
  ASSERT_GE(timeline.size(), 3U);
  EXPECT_EQ(timeline[0], "show");
  EXPECT_EQ(timeline[1], "giveBack");
  // The last two entries are "breakRestored" and "exit 0", so the display's return after the key
  // is the third from the end.
  EXPECT_EQ(timeline[timeline.size() - 3], "giveBack");
}

TEST_F(LifetimeTest, LocationIdentifiesTheFailingStatement) {
  // The two branches hold separate setScreenMode statements, and the location of whichever
  // statement fails is returned. An empty result means nothing was raised.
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
  // The arguments choose the statement that fails: without graphics it is the mode request, and
  // with graphics but 25 window rows the mode succeeds and the 43-row text size is refused.
  const auto run = [&](bool graphics, int windowRows, bool textSize) {
    EventLog caseTimeline;
    MemoryDisplay caseDisplay(caseTimeline);
    MemoryKeyboard caseKeyboard(caseTimeline);
    MemorySystem caseSystem(caseTimeline);
    caseDisplay.graphicsMode = graphics;
    caseDisplay.windowRows = windowRows;
    TextConsole caseConsole(caseDisplay, caseKeyboard, caseSystem);
    caseConsole.startProgram();
    return where(caseConsole, textSize);
  };
  const std::optional<ErrorLocation> mode = run(false, 43, false);
  // The same failure on a fresh console must give the same location, so the location depends on
  // the statement and not on the run.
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
    // Error 6 is raised while error 5 is already ending the program. The number stays 5 and the
    // output holds a single report, yet "second" must still run.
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
