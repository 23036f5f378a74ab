#pragma once
// The process's signal policy while the terminal session lasts:
// - every signal whose default action ends the process (all but SIGKILL and
//   SIGSTOP, real-time signals included; not one ignored at start) gives the
//   terminal back and then ends the process by that same signal, so the
//   shell sees 128 + its number;
// - SIGPIPE is ignored: a closed standard output is not fatal;
// - SIGTSTP, SIGTTIN and SIGTTOU give the terminal back for the stop only,
//   and change nothing where a stop cannot happen (an orphaned process group);
// - SIGCONT and SIGWINCH are passed on as a continue and a resize;
// - std::terminate gives the terminal back first.
// What each of these does to the terminal is not known here: the hooks given
// at installation do it. Each disposition changed is handed to the hooks'
// `record` with the one it replaced.
//
// Example:
//   installSignalHandling({.giveBack = giveBackAtOnce, .beforeStop = beforeStop,
//                          .continued = continued, .resized = resized,
//                          .record = recordDisposition});

#include <signal.h>

namespace pesalibra {

using DispositionRecorder = void (*)(int signal, const struct sigaction& previous) noexcept;

// Every hook runs inside a signal handler (or at the process's last moments)
// and must be async-signal-safe.
struct SignalHooks {
  // Everything still in force undone, writing only what the terminal takes at
  // once: before an ending signal's end, a crash, std::terminate, the exit.
  void (*giveBack)() noexcept = nullptr;
  // A stop is about to happen: the terminal given back for it.
  void (*beforeStop)() noexcept = nullptr;
  // The process runs again: after a stop of its own, or on any SIGCONT (which
  // may follow a stop it never saw, SIGSTOP, or no stop at all).
  void (*continued)() noexcept = nullptr;
  // SIGWINCH.
  void (*resized)() noexcept = nullptr;
  DispositionRecorder record = nullptr;
};

// Installs the policy; the hooks are kept for the process's lifetime (a later
// call replaces them).
void installSignalHandling(const SignalHooks& hooks) noexcept;

// Whether a stop signal can stop this process: its process group is not
// orphaned (a member's parent is in another group of the same session). The
// pane's own process, `xterm -e`, `setsid` are orphaned. Async-signal-safe.
[[nodiscard]] bool stopCanHappen() noexcept;

// Whether this process was started as an asynchronous list (`cmd &`) of a
// shell without job control (a script, a subshell: `(pesalibra </dev/tty
// &)`): such a shell starts it in its own process group with SIGINT and
// SIGQUIT ignored, and does not wait for it. It is a background job even
// while that group has the terminal's foreground, which it loses the moment
// the shell that owns the terminal takes it back. Async-signal-safe.
[[nodiscard]] bool startedAsAsynchronousList() noexcept;

// The signals whose handlers touch the terminal or the session's state;
// each handler runs with all of them blocked.
[[nodiscard]] sigset_t handledSignals() noexcept;

// Blocks handledSignals() for the lifetime of the object. Held only around
// changes that never wait.
class SignalBlock {
 public:
  SignalBlock() noexcept;
  ~SignalBlock();
  SignalBlock(const SignalBlock&) = delete;
  SignalBlock& operator=(const SignalBlock&) = delete;

 private:
  sigset_t previous_{};
};

}  // namespace pesalibra
