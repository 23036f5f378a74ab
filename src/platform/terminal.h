#pragma once
// The console's platform on a POSIX terminal. Terminal is the controlling
// terminal itself: its descriptor, its settings, its screen and window size,
// and the signal handling that gives it back on every way out of the process.
// On it stand the three platform objects of the console: TerminalDisplay,
// TerminalKeyboard and PosixSystem.
//
// Example:
//   Terminal terminal;
//   TerminalDisplay display(terminal);
//   TerminalKeyboard keyboard(terminal);
//   PosixSystem system(terminal);
//   TextConsole console(display, keyboard, system);
//
// Only one Terminal may exist at a time: the signal handlers work on it.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "platform/display.h"
#include "platform/key_decoder.h"
#include "platform/keyboard.h"
#include "platform/renderer.h"
#include "platform/system.h"

namespace pesalibra {

struct WindowSize {
  int columns = 0;
  int rows = 0;
  friend bool operator==(const WindowSize&, const WindowSize&) = default;
};

class Terminal {
 public:
  // Opens the controlling terminal on a descriptor above 2 and installs the
  // signal handling (SIGTERM, SIGHUP, SIGINT, SIGQUIT, crash signals,
  // SIGTSTP/SIGCONT, SIGWINCH; SIGPIPE ignored), a terminate handler and an
  // exit handler, all of which give the terminal back. Without a controlling
  // terminal available() is false and every operation does nothing.
  Terminal() noexcept;
  // Gives the terminal back and closes it.
  ~Terminal();
  Terminal(const Terminal&) = delete;
  Terminal& operator=(const Terminal&) = delete;

  [[nodiscard]] bool available() const noexcept { return descriptor_ >= 0; }
  [[nodiscard]] int descriptor() const noexcept { return descriptor_; }
  // Whether `fd` is a terminal and the same device as this one (the
  // controlling terminal of this process).
  // Example: run from a shell, isSameDevice(0) is true; with `< file` false.
  [[nodiscard]] bool isSameDevice(int fd) const noexcept;
  // The terminal is a Linux virtual console (its keyboard ioctl answers).
  [[nodiscard]] bool linuxConsole() const noexcept { return linuxConsole_; }

  // Saves the settings found (first call only) and applies raw mode: no
  // echo, no signal keys, no flow control, no translation, reads that never
  // wait. Applied at once, so keys typed before are kept.
  // Example: afterwards Ctrl+C arrives as the byte 3.
  void enterRawMode() noexcept;
  // Back to the settings found, after the output has drained; unread input
  // is discarded. Does nothing when raw mode is not on.
  void restoreMode() noexcept;

  // Alternate screen, cursor hidden, autowrap off, attributes reset.
  void enterScreen() noexcept;
  // Attributes reset, the alternate screen cleared and left, autowrap on,
  // cursor shown, the window size restored if growWindow changed it. Does
  // nothing when the screen was not entered (or is already left).
  void leaveScreen() noexcept;
  [[nodiscard]] bool screenEntered() const noexcept;

  // The window's size; nullopt when it cannot be measured (or reads 0 x 0).
  [[nodiscard]] std::optional<WindowSize> windowSize() const noexcept;
  // Asks the window to grow to at least columns x rows and waits a short,
  // bounded time for it. Returns the size measured then. A size that changed
  // is restored by leaveScreen.
  // Example: in a 80 x 24 xterm that allows it, growWindow(80, 43) gives 80 x 43.
  std::optional<WindowSize> growWindow(int columns, int rows) noexcept;

  // Writes all of `bytes` as one write (repeated for partial writes and
  // EINTR) with the terminal's signals blocked, so no signal handler writes
  // into the middle of an escape sequence. False when the terminal failed.
  bool write(std::string_view bytes) noexcept;
  // Discards typed input not yet read.
  void discardInput() noexcept;

  // Readable after a signal that concerns the display (resize, resume).
  [[nodiscard]] int wakeDescriptor() const noexcept { return wakeRead_; }
  void drainWake() noexcept;
  // Whether the window was resized / the program resumed since last taken.
  [[nodiscard]] bool resizePending() const noexcept;
  [[nodiscard]] bool resumePending() const noexcept;
  bool takeResize() noexcept;
  bool takeResume() noexcept;

  // A text size that did not fit the window, and the window's size then:
  // said on standard error at the end, after the report.
  void noteTooSmall(WindowSize window, WindowSize needed) noexcept { tooSmall_ = {window, needed}; }
  [[nodiscard]] const std::optional<std::pair<WindowSize, WindowSize>>& tooSmall() const noexcept { return tooSmall_; }

 private:
  void updateLeaveSequence() noexcept;

  int descriptor_ = -1;
  int wakeRead_ = -1;
  bool linuxConsole_ = false;
  bool settingsSaved_ = false;
  std::optional<WindowSize> originalSize_;  // set when growWindow changed the size
  std::optional<std::pair<WindowSize, WindowSize>> tooSmall_;
};

class TerminalDisplay final : public Display {
 public:
  explicit TerminalDisplay(Terminal& terminal) noexcept;

  // A controlling terminal exists.
  bool hasGraphicsMode() override;
  // The window is at least columns x rows, after asking a smaller one to grow.
  // A window whose size cannot be measured is taken to fit.
  bool canShowText(int columns, int rows) override;
  void takeOver() override;
  // One frame: only the cells that differ from what the terminal shows, in
  // one write. A resize or a resume since the last frame repaints everything.
  // Does nothing before takeOver() or after giveBack().
  void show(const CellGrid& grid) override;
  bool needsRepaint() const override;
  void bell() override;
  void giveBack() override;

 private:
  void measureWindow() noexcept;

  Terminal& terminal_;
  Renderer renderer_;
  std::string frame_;
  WindowSize assumedSize_{80, 43};  // for a window that cannot be measured
  bool takenOver_ = false;
  bool givenBack_ = false;
};

class TerminalKeyboard final : public Keyboard {
 public:
  explicit TerminalKeyboard(Terminal& terminal) noexcept;

  // Reads what the terminal has ready (never waits), decodes it and resolves
  // a lone Esc whose timeout has passed. Allocates nothing.
  bool keyWaiting() override;
  KeyEvent takeKey() override;
  // The terminal hung up or failed, or there is none.
  bool gone() const override { return gone_; }
  // Sleeps in poll() on the terminal and the signal wake-up, until input, a
  // pending sequence's deadline or a signal.
  void waitForInput() override;
  void discardTyped() override;
  bool extendedReporting() const override { return true; }

 private:
  void drain();

  Terminal& terminal_;
  KeyDecoder decoder_;
  std::array<std::uint8_t, KeyDecoder::keyCapacity> buffer_{};
  bool gone_ = false;
};

class PosixSystem final : public System {
 public:
  explicit PosixSystem(Terminal& terminal) noexcept;

  bool standardInputIsConsole() override;
  bool standardOutputIsConsole() override;
  // read(0) of one byte; never reads ahead. False at the end of input, on a
  // closed or failing standard input.
  bool readStandardInputByte(std::uint8_t& byte) override;
  bool standardInputReady() override;
  // poll() on standard input, the signal wake-up and the terminal's hang-up.
  bool waitForStandardInput() override;
  // All bytes, or as many as a closed or failing standard output takes.
  void writeStandardOutput(std::string_view bytes) override;
  // Raw mode on the terminal (Ctrl+C, Ctrl+Z and Ctrl+\ become keys).
  void disableBreakChecking() override;
  void restoreBreakChecking() override;
  void shortPause() override;
  [[noreturn]] void exitProcess(int status) override;

 private:
  Terminal& terminal_;
  // Standard input is a regular file, found at the first readiness test.
  std::optional<bool> inputIsFile_;
};

}  // namespace pesalibra
