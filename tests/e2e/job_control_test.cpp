// The program as a job of an interactive shell with job control (bash and
// dash, each on a tmux pane), driven the way a user drives it: command lines
// typed at the shell, stop signals sent from outside.
// - Started in the background it stops before it touches the terminal, and
//   again after `bg`; the shell goes on reading command lines with its own
//   settings; `fg` sets the form up and draws it.
// - Stopped from outside (SIGTSTP, SIGTTIN or SIGTTOU) it gives the terminal
//   back; after `bg` it changes nothing and stops again; `fg` repaints it
//   with what was typed before.
// - Where the background job can never be brought forward (a subshell's
//   job, whose group keeps the foreground only until the subshell ends) it
//   ends with the terminal as the shell has it, and says why.
// - With standard input redirected, Ctrl+C and Ctrl+\ end it by their
//   signals, with the terminal given back.
// After each run the shell is alive and `stty -g` (run by the shell) reads
// what it read before.

#include <signal.h>
#include <sys/types.h>

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <ostream>
#include <string>
#include <tuple>
#include <vector>

#include "support/form_in_tmux.h"
#include "support/process.h"
#include "support/support.h"
#include "support/tmux_session.h"

namespace {

using namespace pesalibra::e2e;
using namespace std::chrono_literals;

// The times `pid` has given up the processor of its own accord, stops
// included; -1 when /proc cannot tell.
long voluntarySwitches(pid_t pid) {
  const std::optional<std::string> status = readFile("/proc/" + std::to_string(pid) + "/status");
  const std::string key = "voluntary_ctxt_switches:";
  const std::size_t at = status ? status->find("\n" + key) : std::string::npos;
  return at == std::string::npos ? -1 : std::stol(status->substr(at + 1 + key.size()));
}

class JobControlShellTest : public FormInTmux {
 protected:
  // An interactive shell with job control in an 80 x 43 pane, with an empty
  // environment but PATH, and no start-up files.
  void startShell(const std::string& shell) {
    if (!haveCommand(shell)) GTEST_SKIP() << shell << " is not installed";
    ASSERT_TRUE(tmux_.start(80, 43,
                            "exec env -i PATH=\"$PATH\" HOME=\"$PWD\" TERM=xterm ENV= PS1='$ ' " + shell +
                                (shell == "bash" ? " --norc --noprofile" : "") + " -i\n"));
    ASSERT_TRUE(tmux_.waitForScreen("$")) << screen();
  }

  // A command line typed at the shell.
  void type(const std::string& line) {
    ASSERT_TRUE(tmux_.sendLiteral(line));
    ASSERT_TRUE(tmux_.sendKeys("Enter"));
  }

  // The shell runs a command line of its own: it is alive and reads lines,
  // and the terminal has the settings it had before the program (as `stty
  // -g` run by the shell reads them), its normal screen and its cursor.
  void expectShellOwnsTheTerminal(const std::string& name) {
    type("stty -g > " + name + "; echo alive > alive-" + name);
    EXPECT_EQ(tmux_.waitForFile("alive-" + name), "alive") << "the shell did not run the line:\n" << screen();
    EXPECT_EQ(tmux_.readFile(name), tmux_.readFile("before")) << "settings changed under the shell";
    EXPECT_EQ(tmux_.modes(), "0 1") << "alternate screen on or cursor hidden under the shell";
    EXPECT_FALSE(tmux_.screenShows("Nome:")) << "the form drawn over the shell:\n" << screen();
  }

  bool stopped(pid_t pid) const { return processState(pid) == 'T'; }

  // `bg`: the job runs, finds itself in the background and stops again.
  void continueInTheBackground(pid_t pid) {
    const long before = voluntarySwitches(pid);
    ASSERT_GE(before, 0);
    type("bg");
    EXPECT_TRUE(waitUntil([&] { return voluntarySwitches(pid) > before && stopped(pid); }))
        << "not stopped again after bg: " << processState(pid);
  }

  // `fg` after the form was stopped: set up and drawn again, with `name`
  // in the name field, still taking keys; then Esc, exit status 0.
  void bringBackAndEnd(const std::u32string& name) {
    type("fg");
    EXPECT_TRUE(waitUntil([&] { return tmux_.modes() == "1 0"; })) << tmux_.modes();
    ASSERT_TRUE(waitForName(name)) << "repainted:\n" << screen();
    EXPECT_EQ(tmux_.row(1), " * Pesalibra *");
    ASSERT_TRUE(tmux_.sendLiteral("b"));
    ASSERT_TRUE(waitForName(name.substr(1) + U"B")) << "taking keys:\n" << screen();
    endByEsc();
  }

  // Esc, and the exit status 0 as the shell saw it. Nothing is typed until
  // the form has gone: a key right after Esc would make it Alt and that key.
  void endByEsc() {
    ASSERT_TRUE(tmux_.sendHex("1b"));
    EXPECT_TRUE(waitUntil([&] { return tmux_.modes() == "0 1"; })) << "still on the alternate screen";
    type("echo $? > status");
    EXPECT_EQ(tmux_.waitForFile("status"), "0") << screen();
    expectShellOwnsTheTerminal("after");
  }
};

class ShellTest : public JobControlShellTest, public ::testing::WithParamInterface<std::string> {};

TEST_P(ShellTest, StartedInTheBackgroundStopsUntilFg) {
  ASSERT_NO_FATAL_FAILURE(startShell(GetParam()));
  type("stty -g > before");
  ASSERT_TRUE(tmux_.waitForFile("before").has_value());
  type(quoted(program_) + " & echo $! > pid");
  const pid_t pid = tmux_.waitForPid();
  ASSERT_GT(pid, 0);
  EXPECT_TRUE(waitUntil([&] { return stopped(pid); })) << "a background job that needs its terminal stops";
  ASSERT_NO_FATAL_FAILURE(expectShellOwnsTheTerminal("started"));
  ASSERT_NO_FATAL_FAILURE(continueInTheBackground(pid));
  ASSERT_NO_FATAL_FAILURE(expectShellOwnsTheTerminal("continued"));
  type("fg");
  ASSERT_TRUE(tmux_.waitForScreen("Pesalibra")) << screen();
  ASSERT_NO_FATAL_FAILURE(expectFormTakingKeys());
  endByEsc();
}

// Standard input from a pipe: the terminal's keys are not the program's, so
// the terminal keeps its signal keys. Ctrl+C and Ctrl+\ end the pipeline by
// their signals, with the terminal given back.
TEST_P(ShellTest, WithInputRedirectedTheSignalKeysEndTheProgram) {
  ASSERT_NO_FATAL_FAILURE(startShell(GetParam()));
  type("stty -g > before");
  ASSERT_TRUE(tmux_.waitForFile("before").has_value());
  struct Key {
    std::string hex;
    int signal;
  };
  for (const Key& key : {Key{"03", SIGINT}, Key{"1c", SIGQUIT}}) {
    type("sleep 30 | " + quoted(program_));
    ASSERT_TRUE(waitUntil([&] { return tmux_.modes() == "1 0"; })) << "the form, key " << key.hex << ":\n" << screen();
    ASSERT_TRUE(tmux_.waitForScreen("Pesalibra")) << screen();
    ASSERT_TRUE(tmux_.sendHex(key.hex));
    type("echo $? > status-" + key.hex);
    EXPECT_EQ(tmux_.waitForFile("status-" + key.hex), std::to_string(128 + key.signal)) << screen();
    expectShellOwnsTheTerminal("after-" + key.hex);
  }
}

INSTANTIATE_TEST_SUITE_P(Shells, ShellTest, ::testing::Values("bash", "dash"),
                         [](const ::testing::TestParamInfo<std::string>& c) { return c.param; });

struct LeftBehindCase {
  std::string shell;
  std::string name;
  std::string line;  // PROGRAM stands for the program
};

void PrintTo(const LeftBehindCase& c, std::ostream* out) { *out << c.shell << " " << c.name; }

class LeftBehindTest : public JobControlShellTest, public ::testing::WithParamInterface<LeftBehindCase> {};

// A job the shell cannot bring forward: started in the background of a
// subshell (a shell without job control), which ends. The subshell's group
// has the foreground until then, and the shell takes it back without a
// signal to the program. Whether the subshell is gone before the program
// looks or lingers after it, the program ends with the terminal as the
// shell has it, and says why on standard error; so does one started by a
// wrapper that does not wait for it (and resets SIGINT and SIGQUIT), which
// has drawn the form by the time the subshell ends. That one gives the
// terminal up when its parent ends; the shell then runs another command
// before it reads the settings for its next line (one that reads them at
// once may still find raw mode there, a race no program can win).
TEST_P(LeftBehindTest, EndsAndLeavesTheTerminalToTheShell) {
  const LeftBehindCase& c = GetParam();
  ASSERT_NO_FATAL_FAILURE(startShell(c.shell));
  type("stty -g > before");
  ASSERT_TRUE(tmux_.waitForFile("before").has_value());
  std::string line = c.line;
  line.replace(line.find("PROGRAM"), 7, quoted(program_));
  type(line);
  const pid_t pid = tmux_.waitForPid();
  ASSERT_GT(pid, 0);
  EXPECT_TRUE(waitUntil([&] { return processEnded(pid); })) << "still running: " << processState(pid);
  EXPECT_EQ(tmux_.waitForFile("errors"),
            "pesalibra: the form needs the terminal, and this process runs in the background where no shell can "
            "bring it to the foreground");
  expectShellOwnsTheTerminal("after");
}

std::vector<LeftBehindCase> leftBehindCases() {
  std::vector<LeftBehindCase> cases;
  for (const std::string shell : {"bash", "dash"}) {
    cases.push_back({shell, "SubshellGone", "(PROGRAM </dev/tty 2> errors & echo $! > pid)"});
    cases.push_back({shell, "SubshellLingers", "(PROGRAM </dev/tty 2> errors & echo $! > pid; sleep 0.5)"});
    cases.push_back(
        {shell, "WrapperThatDoesNotWait",
         "(env --default-signal=INT,QUIT PROGRAM </dev/tty 2> errors & echo $! > pid; sleep 0.5); sleep 0.5"});
  }
  return cases;
}

INSTANTIATE_TEST_SUITE_P(Subshells, LeftBehindTest, ::testing::ValuesIn(leftBehindCases()),
                         [](const ::testing::TestParamInfo<LeftBehindCase>& c) {
                           return c.param.shell + c.param.name;
                         });

// The tester's loop: one left behind after another, each taking no more
// than its subshell's moment. The shell keeps the terminal through all.
TEST_P(ShellTest, ManyLeftBehindNeverTakeTheTerminal) {
  ASSERT_NO_FATAL_FAILURE(startShell(GetParam()));
  type("stty -g > before");
  ASSERT_TRUE(tmux_.waitForFile("before").has_value());
  type("for i in 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 17 18 19 20; do (" + quoted(program_) +
       " </dev/tty 2>/dev/null &); sleep 0.1; done; sleep 0.3; echo done > loop");
  EXPECT_EQ(tmux_.waitForFile("loop", 15s), "done") << screen();
  expectShellOwnsTheTerminal("after");
}

struct StopCase {
  std::string shell;
  std::string name;
  int signal;
};

void PrintTo(const StopCase& c, std::ostream* out) { *out << c.shell << " " << c.name; }

class StopFromOutsideTest : public JobControlShellTest, public ::testing::WithParamInterface<StopCase> {};

// The form in the foreground, stopped by a signal from another terminal,
// continued in the background with `bg`, a command line run at the shell,
// then `fg` and Esc.
TEST_P(StopFromOutsideTest, GivesTheTerminalBackAndTakesItOnlyInTheForeground) {
  ASSERT_NO_FATAL_FAILURE(startShell(GetParam().shell));
  type("stty -g > before");
  ASSERT_TRUE(tmux_.waitForFile("before").has_value());
  type("sh -c 'echo $$ > pid; exec \"$0\"' " + quoted(program_));
  ASSERT_NO_FATAL_FAILURE(expectFormTakingKeys());
  const pid_t pid = tmux_.waitForPid();
  ASSERT_GT(pid, 0);

  ASSERT_EQ(kill(pid, GetParam().signal), 0);
  EXPECT_TRUE(waitUntil([&] { return stopped(pid); })) << processState(pid);
  ASSERT_NO_FATAL_FAILURE(expectShellOwnsTheTerminal("stopped"));
  ASSERT_NO_FATAL_FAILURE(continueInTheBackground(pid));
  ASSERT_NO_FATAL_FAILURE(expectShellOwnsTheTerminal("continued"));
  bringBackAndEnd(U"         A");
}

INSTANTIATE_TEST_SUITE_P(Signals, StopFromOutsideTest,
                         ::testing::Values(StopCase{"bash", "Suspend", SIGTSTP}, StopCase{"dash", "Suspend", SIGTSTP},
                                           StopCase{"bash", "TerminalInput", SIGTTIN},
                                           StopCase{"dash", "TerminalInput", SIGTTIN},
                                           StopCase{"bash", "TerminalOutput", SIGTTOU},
                                           StopCase{"dash", "TerminalOutput", SIGTTOU}),
                         [](const ::testing::TestParamInfo<StopCase>& c) { return c.param.shell + c.param.name; });

}  // namespace
