#pragma once
// TerminalSession: every change this program makes to the terminal and to the
// process. Each change (a signal disposition, the descriptors, the terminal
// settings, the screen, the window size) is recorded with its undo in a
// fixed-size journal at the moment it is made, and every end path drains
// that journal in reverse, once: Esc, the end of input, the report, each
// signal, a crash, a terminal that went away, the exit. A suspend undoes the
// terminal's part for the stop and redoes it on resume. The display, the
// keyboard and the system are thin views onto it.
//
// Example:
//   TerminalSession session;   // opens the terminal, installs the signal handling
//   session.enterRawMode();    // recorded: the settings found, to put back
//   session.enterScreen();     // recorded: leave the alternate screen
//   session.giveBack();        // both undone in reverse, then the rest
//
// Only one session may exist at a time: the signal handlers work on it.

#include <cstddef>
#include <optional>
#include <string_view>
#include <utility>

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

class TerminalSession {
 public:
  // Ignores SIGPIPE, opens the controlling terminal on a descriptor above 2
  // (non-blocking), opens the signal wake-up pipe and installs the handling
  // of every signal that ends the process, of SIGTSTP, SIGCONT and SIGWINCH,
  // each recorded with its undo. Without a controlling terminal available()
  // is false; the signal handling is installed all the same.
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

  // Raw mode: no echo, no signal keys, no flow control, no translation,
  // reads that never wait. Applied at once, so keys typed before are kept.
  // Example: afterwards Ctrl+C arrives as the byte 3.
  void enterRawMode() noexcept;
  // Back to the settings found; unread input is discarded.
  void restoreMode() noexcept;

  // Alternate screen, cursor hidden, autowrap off, attributes reset. Once:
  // a screen given back is not taken again.
  void enterScreen() noexcept;
  // The window size put back if growWindow changed it, attributes reset, the
  // alternate screen cleared and left, autowrap on, cursor shown.
  void leaveScreen() noexcept;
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
  // knows a frame was cut (openFrame) and ends the sequence cleanly.
  std::size_t writeNow(std::string_view bytes) noexcept;
  // Writes all of `bytes`, waiting for the terminal as long as it takes
  // (ending signals stay deliverable). False when the terminal failed.
  bool writeAll(std::string_view bytes) noexcept;
  // Whether a frame is partly sent: the terminal may be inside a sequence.
  void setFrameOpen(bool open) noexcept;
  [[nodiscard]] bool frameOpen() const noexcept;
  // Discards typed input not yet read.
  void discardInput() noexcept;

  // Readable after a signal that concerns the display (resize, resume).
  [[nodiscard]] int wakeDescriptor() const noexcept { return wakeRead_; }
  void drainWake() noexcept;
  // The window changed size / the program resumed since last taken.
  [[nodiscard]] bool resizePending() const noexcept;
  [[nodiscard]] bool resumePending() const noexcept;
  bool takeResize() noexcept;
  bool takeResume() noexcept;

  // Undoes every change still in force, newest first, waiting for the
  // terminal to take what is written. Safe to call again: what is undone stays undone.
  void giveBack() noexcept;

  // A text size that did not fit the window, and the window's size then:
  // said on standard error at the end, after the report.
  void noteTooSmall(WindowSize window, WindowSize needed) noexcept { tooSmall_ = {window, needed}; }
  [[nodiscard]] const std::optional<std::pair<WindowSize, WindowSize>>& tooSmall() const noexcept { return tooSmall_; }

 private:
  std::optional<std::pair<WindowSize, WindowSize>> tooSmall_;
  int descriptor_ = -1;
  int wakeRead_ = -1;
  bool linuxConsole_ = false;
};

// For the signal handlers and the process's last-resort paths: every change
// still in force undone, newest first, writing only what the terminal takes
// at once. Async-signal-safe.
void giveBackAtOnce() noexcept;

// A stop of this process: the terminal's changes undone for it (hold) and
// made again on resume (resume). Async-signal-safe.
void holdForStop() noexcept;
void resumeAfterStop() noexcept;
// A resize signal: the window measured, the resize noted when its size changed.
void noteResize() noexcept;
// A resume: the display repaints everything.
void noteResume() noexcept;

}  // namespace pesalibra
