#pragma once
// The process's signal policy while the terminal session lasts:
// - every signal whose default action ends the process (all but SIGKILL and
//   SIGSTOP, real-time signals included; not one ignored at start) gives the
//   terminal back and then ends the process by that same signal, so the
//   shell sees 128 + its number;
// - SIGPIPE is ignored: a closed standard output is not fatal;
// - SIGTSTP gives the terminal back for the stop only, and changes nothing
//   where a stop cannot happen (an orphaned process group);
// - SIGCONT and SIGWINCH note a resume and a resize for the display;
// - std::terminate gives the terminal back first.
// Each disposition changed is handed to `record` with the one it replaced.

#include <signal.h>

namespace pesalibra {

using DispositionRecorder = void (*)(int signal, const struct sigaction& previous) noexcept;

void installSignalHandling(DispositionRecorder record) noexcept;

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
