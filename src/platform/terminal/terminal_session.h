#pragma once
// TerminalSession: every change this program makes to the terminal and to the
// process. Each change (a signal disposition, the descriptors, the terminal
// settings, the screen, the window size) is recorded with its undo in a
// fixed-size journal at the moment it is made, and every end path drains
// that journal in reverse, once: Esc, the end of input, the report, each
// signal, a crash, a terminal that went away, the exit. A stop undoes the
// terminal's part for the stop; the program makes it again when it next
// needs the terminal and is in the foreground (claim). The display, the
// keyboard and the system are thin views onto it.
//
// Example:
//   TerminalSession session;   // opens the terminal, installs the signal handling
//   session.enterRawMode();    // recorded: the settings found, to put back
//   session.enterScreen();     // recorded: leave the alternate screen
//   session.giveBack();        // both undone in reverse, then the rest
//
// Only one session may exist at a time: the signal handlers work on it.

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "platform/window_too_small.h"

namespace pesalibra {

struct WindowSize {
  int columns = 0;
  int rows = 0;
  friend bool operator==(const WindowSize&, const WindowSize&) = default;
};

// A window-size measurement with the pixel size the terminal reports beside
// the cells (0 x 0 where it reports none).
struct WindowMeasure {
  WindowSize cells;
  int width = 0;   // pixels
  int height = 0;  // pixels
};

// The size a window shows after this program's own request to grow it, from
// the measurements before and after. Some terminals (Konsole) answer the
// request by resizing the pty while the window keeps its size: the cells grow
// and the pixels stay. Where both measurements report pixels and the rows (or
// columns) grew but their pixels did not, the rows (columns) are those that
// fit in the pixels at the cell size measured before; otherwise the cells as
// measured.
// Example: 80 x 24 at 642 x 408 px, then 80 x 43 at 642 x 408 px: 80 x 24.
[[nodiscard]] WindowSize shownAfterGrow(const WindowMeasure& before, const WindowMeasure& after) noexcept;

// Raw mode with or without the terminal's signal keys (Ctrl+C, Ctrl+Z,
// Ctrl+\): without them they are keys; with them (standard input redirected,
// so the terminal's keys are not the program's) they signal as usual.
enum class SignalKeys : std::uint8_t { off, kept };

class TerminalSession {
 public:
  // Ignores SIGPIPE, opens the controlling terminal on a descriptor above 2
  // (non-blocking), opens the signal wake-up pipe and installs the handling
  // of every signal that ends the process, of the stop signals, SIGCONT and
  // SIGWINCH, each recorded with its undo. Without a controlling terminal,
  // or with one that can never be this program's (a job in the background
  // of an orphaned process group, an asynchronous list of a shell without
  // job control, a foreground only borrowed), available() is false; the
  // signal handling is installed all the same.
  TerminalSession() noexcept;
  // Gives everything back.
  ~TerminalSession();
  TerminalSession(const TerminalSession&) = delete;
  TerminalSession& operator=(const TerminalSession&) = delete;

  [[nodiscard]] bool available() const noexcept { return descriptor_ >= 0; }
  [[nodiscard]] int descriptor() const noexcept { return descriptor_; }
  // Whether `fd` is a terminal and the same device as this one.
  // Example: run from a shell, isSameDevice(0) is true; with `< file` false.
  [[nodiscard]] bool isSameDevice(int fd) const noexcept;
  // The terminal is a Linux virtual console (its keyboard ioctl answers).
  [[nodiscard]] bool linuxConsole() const noexcept { return linuxConsole_; }

  // The terminal is touched (settings, writes, the window-size request) only
  // while this process's group is its foreground group. claim() makes sure
  // of that before the program touches it: in the foreground, whatever a stop
  // gave back (or the shell took over) is set up again, oldest first, and a
  // resume is noted for the display; in the background the job is stopped by
  // SIGTTOU until the shell brings it to the foreground. False when the
  // terminal can never be this program's again: the background of an
  // orphaned group, or a foreground this group only borrowed (orphaned while
  // the session's shell lives in another group, which takes it back). What
  // is still as this program left it is then put back once, and from then
  // on nothing here touches the terminal.
  // Example: `pesalibra &`, then `bg`: claim() stops the job each time; after
  // `fg` it returns true, with raw mode and the screen set up again.
  bool claim() noexcept;
  // A stop gave the terminal back, or the shell has it: claim() has work to do.
  [[nodiscard]] bool held() const noexcept;
  [[nodiscard]] bool lost() const noexcept { return lost_; }

  // Raw mode: no echo, no flow control, no translation, reads that never
  // wait; signal keys as `keys` says. Applied at once, so keys typed before
  // are kept.
  // Example: enterRawMode(SignalKeys::off), then Ctrl+C arrives as the byte 3.
  void enterRawMode(SignalKeys keys = SignalKeys::off) noexcept;
  // Back to the settings found; unread input is discarded.
  void restoreMode() noexcept;

  // Alternate screen, cursor hidden, autowrap off, attributes reset. Once:
  // a screen given back is not taken again.
  void enterScreen() noexcept;
  // The window size put back if growWindow changed it, attributes reset, the
  // alternate screen cleared and left, autowrap on, cursor shown.
  void leaveScreen() noexcept;
  // Entered, and not given back (for good or for a stop).
  [[nodiscard]] bool screenEntered() const noexcept;

  // The window's size; nullopt when it cannot be measured (or reads 0 x 0).
  [[nodiscard]] std::optional<WindowSize> windowSize() const noexcept;
  // Asks the window to grow to at least columns x rows and waits a short,
  // bounded time for it. Returns the size measured then, as shownAfterGrow
  // takes it. A changed size is put back by leaveScreen and asked for again
  // after a suspend.
  // Example: in a 80 x 24 xterm that allows it, growWindow(80, 43) gives 80 x 43.
  std::optional<WindowSize> growWindow(int columns, int rows) noexcept;

  // Writes what the terminal takes now, without waiting; returns how many
  // bytes went. A signal handler that gives the terminal back meanwhile
  // knows a frame was cut (openFrame) and ends the sequence cleanly. Nothing
  // is written while the terminal is held or in another group's hands.
  std::size_t writeNow(std::string_view bytes) noexcept;
  // Writes all of `bytes`, waiting for the terminal as long as it takes
  // (ending signals stay deliverable). False when the terminal failed or was
  // given up meanwhile.
  bool writeAll(std::string_view bytes) noexcept;
  // Whether a frame is partly sent: the terminal may be inside a sequence.
  void setFrameOpen(bool open) noexcept;
  [[nodiscard]] bool frameOpen() const noexcept;
  // Discards typed input not yet read.
  void discardInput() noexcept;

  // Readable after a signal that concerns the display (resize, resume).
  [[nodiscard]] int wakeDescriptor() const noexcept { return wakeRead_; }
  void drainWake() noexcept;

  // Every SIGWINCH means the window may have lost what it showed: a full
  // repaint, once the signals have been quiet for resizeQuiet (or have kept
  // coming for resizeLongest), so that a burst folds into a few repaints.
  // The quiet time is longer than a frame at 60 Hz or 30 Hz, the rates a
  // window being dragged sends them at, so a drag that pauses briefly still
  // folds; a burst that goes on costs one repaint per resizeLongest, at most
  // three and a bit a second. A real size change shows 50 ms after the last
  // signal, or every 300 ms while the window is still being dragged.
  static constexpr int resizeQuietMilliseconds = 50;
  static constexpr int resizeLongestMilliseconds = 300;
  [[nodiscard]] bool resizePending() const noexcept;
  // Takes a pending resize once it is due.
  bool takeResizeWhenDue() noexcept;
  // For a wait: the milliseconds until a pending resize is due; -1 when none
  // is pending or it is due already (then the next frame takes it).
  [[nodiscard]] int millisecondsUntilResize() const noexcept;
  // The terminal was set up again after a stop since last taken.
  [[nodiscard]] bool resumePending() const noexcept;
  bool takeResume() noexcept;

  // Undoes every change still in force, newest first, waiting for the
  // terminal to take what is written. Safe to call again: what is undone stays undone.
  void giveBack() noexcept;

  // A text size that did not fit the window, for explain().
  void noteTooSmall(const WindowTooSmall& tooSmall) noexcept { tooSmall_ = tooSmall; }
  [[nodiscard]] const std::optional<WindowTooSmall>& tooSmall() const noexcept { return tooSmall_; }
  // Why the form cannot run, said once on standard error as soon as a person
  // can read it there: the window too small (only when standard error is a
  // terminal), the terminal missing or never this program's (always). Does
  // nothing while the alternate screen is in force, which would hide it.
  void explain() noexcept;

 private:
  enum class Absence : std::uint8_t { none, noTerminal, background };

  std::optional<WindowTooSmall> tooSmall_;
  int descriptor_ = -1;
  int wakeRead_ = -1;
  pid_t parent_ = 0;  // the parent claim() last looked at
  bool linuxConsole_ = false;
  bool lost_ = false;
  bool explained_ = false;
  Absence absence_ = Absence::none;
};

}  // namespace pesalibra
