#pragma once
// ConsoleSession: the Windows console of the process and everything this
// program changes in it: the screen buffer of its own made active, the input
// mode. Each change is recorded with what it replaced when it is made, and
// every end path gives it back once: Esc, the end of input, the report, a
// console control event (Ctrl+Break, Ctrl+C where the console still sends it
// as a signal, the window closing, logoff, shutdown), a crash, the exit.
// The display, the keyboard and the system are thin views onto it.
//
// Example:
//   ConsoleSession session;   // finds the console, installs the control handler
//   session.enterRawInput();  // Ctrl+C becomes a key; the mode found is kept
//   session.enterScreen();    // a buffer of the program's own, made active
//   session.giveBack();       // the user's buffer active again, the mode put back
//
// Only one session may exist at a time: the control handler and the crash
// filter work on it. The control handler runs on a thread of its own, so
// what the session changes is changed under its lock (Lock below).

#include <windows.h>

#include <atomic>
#include <optional>
#include <string_view>

#include "platform/window_too_small.h"

namespace pesalibra {

struct ConsoleSize {
  int columns = 0;
  int rows = 0;
  friend bool operator==(const ConsoleSize&, const ConsoleSize&) = default;
};

// A screen buffer's size and the part of it its window shows.
struct ConsoleLayout {
  ConsoleSize buffer;
  int windowLeft = 0;
  int windowTop = 0;
  ConsoleSize window;
  friend bool operator==(const ConsoleLayout&, const ConsoleLayout&) = default;
};

class ConsoleSession {
 public:
  // Finds the standard handles and the console (CONOUT$ and CONIN$ when the
  // standard ones are redirected), and installs the console control handler
  // and the unhandled-exception filter. Without a console hasOutput() and
  // hasInput() are false.
  ConsoleSession() noexcept;
  // Gives everything back and takes the handler and the filter away.
  ~ConsoleSession();
  ConsoleSession(const ConsoleSession&) = delete;
  ConsoleSession& operator=(const ConsoleSession&) = delete;

  // Held while the console is changed or written, so that a control event
  // arriving on its own thread gives it back between two writes.
  class Lock {
   public:
    explicit Lock(ConsoleSession& session) noexcept;
    ~Lock();
    Lock(const Lock&) = delete;
    Lock& operator=(const Lock&) = delete;

   private:
    ConsoleSession& session_;
  };

  // A console screen buffer to draw on: the one active at start.
  [[nodiscard]] bool hasOutput() const noexcept { return userBuffer_ != INVALID_HANDLE_VALUE; }
  // The console's input: standard input when it is the console, else CONIN$.
  [[nodiscard]] bool hasInput() const noexcept { return input_ != INVALID_HANDLE_VALUE; }
  [[nodiscard]] HANDLE input() const noexcept { return input_; }
  [[nodiscard]] bool standardInputIsConsole() const noexcept { return standardInputIsConsole_; }
  [[nodiscard]] bool standardOutputIsConsole() const noexcept { return standardOutputIsConsole_; }
  [[nodiscard]] bool standardErrorIsConsole() const noexcept { return standardErrorIsConsole_; }

  // The size the console window can show at most, and the size it shows.
  [[nodiscard]] std::optional<ConsoleSize> largestWindow() const noexcept;
  [[nodiscard]] std::optional<ConsoleSize> windowSize() const noexcept;

  // Without processed, line and echo input, so Ctrl+C arrives as a key;
  // with window events, so a size change is seen. Only when standard input
  // is the console; the mode found is put back at the end. Applied at once,
  // so keys typed before are kept.
  void enterRawInput() noexcept;
  void restoreInput() noexcept;

  // A screen buffer of the program's own, as large as the window, blank in
  // black, its cursor hidden, made active. Once: a screen given back is not
  // taken again. False when the console would not give one.
  bool enterScreen() noexcept;
  [[nodiscard]] bool screenEntered() const noexcept { return screen_ != INVALID_HANDLE_VALUE; }
  // The program's buffer (only while screenEntered()).
  [[nodiscard]] HANDLE screen() const noexcept { return screen_; }
  // The program's buffer's layout now (all zero when it has none).
  [[nodiscard]] ConsoleLayout screenLayout() const noexcept;
  // Makes the program's buffer (and its window) at least columns x rows, as
  // far as the console allows, its window at the buffer's top left.
  // Returns the window's size then.
  std::optional<ConsoleSize> growScreen(int columns, int rows) noexcept;
  // The program's hidden cursor is hidden again a while after its buffer
  // was made active or resized (a console window may draw a cursor then
  // all the same): the wait for input wakes for it (millisecondsUntil, or
  // INFINITE), and checkCursor does it when it is due.
  [[nodiscard]] DWORD millisecondsUntilCursorCheck() const noexcept;
  void checkCursor() noexcept;
  // The user's buffer made active again and the program's closed.
  void leaveScreen() noexcept;

  // The console's window or buffer changed size: the next frame repaints.
  void noteResize() noexcept { resized_.store(true); }
  [[nodiscard]] bool resizePending() const noexcept { return resized_.load(); }
  bool takeResize() noexcept { return resized_.exchange(false); }

  // A window too small for the form: its size, for the reason a person is
  // told (explain).
  void noteTooSmall(ConsoleSize window, ConsoleSize needed) noexcept;
  // Writes the reason for a window too small on standard error, once, when
  // that is the console and the user's buffer is active again: the display's
  // give-back says it before the report, so it is read during the key wait.
  void explain() noexcept;
  [[nodiscard]] const std::optional<WindowTooSmall>& tooSmall() const noexcept { return tooSmall_; }

  // Writes to standard output or standard error: as characters through the
  // console when it is the console (bytes 128-255 as their code page 437
  // glyphs), else the bytes as they are. A closed handle is not an error.
  void writeStandard(DWORD which, std::string_view bytes) noexcept;

  // Gives everything back: the screen, then the input mode. Safe to call
  // twice, from any thread, and from the crash filter.
  void giveBack() noexcept;

 private:
  friend class Lock;
  static BOOL WINAPI onControlEvent(DWORD event) noexcept;
  void scheduleCursorCheck() noexcept;
  static LONG WINAPI onCrash(EXCEPTION_POINTERS* exception) noexcept;

  CRITICAL_SECTION lock_{};
  HANDLE input_ = INVALID_HANDLE_VALUE;
  HANDLE userBuffer_ = INVALID_HANDLE_VALUE;
  HANDLE screen_ = INVALID_HANDLE_VALUE;
  bool ownsInput_ = false;
  bool ownsUserBuffer_ = false;
  bool standardInputIsConsole_ = false;
  bool standardOutputIsConsole_ = false;
  bool standardErrorIsConsole_ = false;
  bool screenGivenBack_ = false;
  std::optional<DWORD> savedInputMode_;
  std::optional<CONSOLE_CURSOR_INFO> savedCursor_;
  std::atomic<bool> resized_{false};
  int cursorChecksLeft_ = 0;
  ULONGLONG nextCursorCheck_ = 0;
  std::optional<WindowTooSmall> tooSmall_;
  bool explained_ = false;
  LPTOP_LEVEL_EXCEPTION_FILTER previousFilter_ = nullptr;
  bool handlerInstalled_ = false;
};

}  // namespace pesalibra
