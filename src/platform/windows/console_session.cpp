/*
 * Switches a Windows console between the user's screen and input mode and the program's own, and
 * makes sure both are put back. The constructor finds the console handles and registers a control
 * handler and a crash filter, which reach the session through one global pointer. enterScreen()
 * and enterRawInput() each save what they change, and giveBack() undoes both, whether called by
 * the destructor, the handler or the filter. A critical section keeps these changes apart, since
 * control events arrive on a thread of their own. Resizing the program's buffer also schedules
 * timed checks that hide its cursor again.
 */
#include "platform/windows/console_session.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <utility>

#include "base/cp437.h"

namespace pesalibra {
namespace {

// The session the control handler and the crash filter give back.
std::atomic<ConsoleSession*> currentSession{nullptr};

// With processed input off, Ctrl+C is read as an ordinary key; Ctrl+Break still raises a control
// event.
constexpr DWORD cookedInput = ENABLE_PROCESSED_INPUT | ENABLE_LINE_INPUT | ENABLE_ECHO_INPUT;
#ifndef ENABLE_VIRTUAL_TERMINAL_INPUT
constexpr DWORD ENABLE_VIRTUAL_TERMINAL_INPUT = 0x0200;
#endif
// Shown cursor size, in per cent of the cell, for a buffer whose own was not read.
constexpr DWORD normalCursorSize = 25;
// How long after the program's buffer is made active or resized its hidden
// cursor is hidden again, in ms: wineconsole's window redraws itself for
// such a change a while later and then draws the cursor of the buffer it
// showed before, hidden or not, until the cursor changes once more.
constexpr std::array<ULONGLONG, 2> cursorCheckDelays = {100, 900};
// The end of a process that a console control event ended.
constexpr UINT endedByControlEvent = 0xC000013A;  // STATUS_CONTROL_C_EXIT

// Reaches the console even when the standard handles are redirected. Read access is needed for
// output too, because querying a screen buffer requires it.
HANDLE openConsole(const wchar_t* name) noexcept {
  return CreateFileW(name, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0,
                     nullptr);
}

// GetConsoleMode fails for files and pipes, which is how a redirected handle is told from a
// console.
bool isConsole(HANDLE handle) noexcept {
  DWORD mode = 0;
  return handle != nullptr && handle != INVALID_HANDLE_VALUE && GetConsoleMode(handle, &mode) != FALSE;
}

std::optional<ConsoleSize> windowOf(HANDLE buffer) noexcept {
  CONSOLE_SCREEN_BUFFER_INFO info{};
  if (buffer == INVALID_HANDLE_VALUE || GetConsoleScreenBufferInfo(buffer, &info) == FALSE) {
    return std::nullopt;
  }
  // The window's edges are inclusive: Left 0 and Right 79 are 80 columns.
  return ConsoleSize{info.srWindow.Right - info.srWindow.Left + 1, info.srWindow.Bottom - info.srWindow.Top + 1};
}

// The lower bound of 1 keeps the inclusive corner computed from it, value - 1, from going
// negative.
SHORT coordinate(int value) noexcept { return static_cast<SHORT>(std::clamp(value, 1, 0x7FFF)); }

// The buffer made exactly columns x rows and its window all of it. A buffer
// is never smaller than its window, so it grows first, then the window is
// set, then the buffer is cut to the window.
void fitBuffer(HANDLE buffer, int columns, int rows) noexcept {
  CONSOLE_SCREEN_BUFFER_INFO info{};
  if (GetConsoleScreenBufferInfo(buffer, &info) == FALSE) {
    return;
  }
  if (info.dwSize.X < columns || info.dwSize.Y < rows) {
    // Each side keeps the larger value, so this step never cuts. A 120 x 25 buffer fitted to 80 x
    // 43 becomes 120 x 43 here, and 80 x 43 only after the window is set.
    SetConsoleScreenBufferSize(
        buffer, COORD{std::max(info.dwSize.X, coordinate(columns)), std::max(info.dwSize.Y, coordinate(rows))});
  }
  const SMALL_RECT window{0, 0, static_cast<SHORT>(coordinate(columns) - 1), static_cast<SHORT>(coordinate(rows) - 1)};
  SetConsoleWindowInfo(buffer, TRUE, &window);
  SetConsoleScreenBufferSize(buffer, COORD{coordinate(columns), coordinate(rows)});
}

}  // namespace

// A critical section may be entered again by the thread that holds it, so giveBack() can call
// leaveScreen() and restoreInput(), which lock too.
ConsoleSession::Lock::Lock(ConsoleSession& session) noexcept : session_(session) {
  EnterCriticalSection(&session_.lock_);
}

ConsoleSession::Lock::~Lock() { LeaveCriticalSection(&session_.lock_); }

ConsoleSession::ConsoleSession() noexcept {
  InitializeCriticalSection(&lock_);
  const HANDLE standardInput = GetStdHandle(STD_INPUT_HANDLE);
  const HANDLE standardOutput = GetStdHandle(STD_OUTPUT_HANDLE);
  standardInputIsConsole_ = isConsole(standardInput);
  standardOutputIsConsole_ = isConsole(standardOutput);
  standardErrorIsConsole_ = isConsole(GetStdHandle(STD_ERROR_HANDLE));
  if (standardInputIsConsole_) {
    input_ = standardInput;
  } else {
    // Keys can then still be read from the console, but enterRawInput() leaves its mode alone.
    input_ = openConsole(L"CONIN$");
    ownsInput_ = input_ != INVALID_HANDLE_VALUE;
  }
  // CONOUT$ is the buffer active now, the one to make active again at the end.
  userBuffer_ = openConsole(L"CONOUT$");
  ownsUserBuffer_ = userBuffer_ != INVALID_HANDLE_VALUE;
  // This handle is borrowed from the process, so the destructor does not close it.
  if (!ownsUserBuffer_ && standardOutputIsConsole_) {
    userBuffer_ = standardOutput;
  }
  // Published only once the lock and handles are set, because the handler may run as soon as it is
  // registered.
  currentSession.store(this);
  handlerInstalled_ = SetConsoleCtrlHandler(onControlEvent, TRUE) != FALSE;
  previousFilter_ = SetUnhandledExceptionFilter(onCrash);
}

ConsoleSession::~ConsoleSession() {
  // Must come first: restoring the screen and input mode needs the handles that are closed below.
  giveBack();
  if (handlerInstalled_) {
    SetConsoleCtrlHandler(onControlEvent, FALSE);
  }
  SetUnhandledExceptionFilter(previousFilter_);
  currentSession.store(nullptr);
  if (ownsInput_) {
    CloseHandle(input_);
  }
  if (ownsUserBuffer_) {
    CloseHandle(userBuffer_);
  }
  DeleteCriticalSection(&lock_);
}

std::optional<ConsoleSize> ConsoleSession::largestWindow() const noexcept {
  const HANDLE buffer = screenEntered() ? screen_ : userBuffer_;
  if (buffer == INVALID_HANDLE_VALUE) {
    return std::nullopt;
  }
  const COORD largest = GetLargestConsoleWindowSize(buffer);
  // The call reports failure as a size of 0 x 0.
  if (largest.X == 0 && largest.Y == 0) {
    return std::nullopt;
  }
  return ConsoleSize{largest.X, largest.Y};
}

std::optional<ConsoleSize> ConsoleSession::windowSize() const noexcept {
  return windowOf(screenEntered() ? screen_ : userBuffer_);
}

void ConsoleSession::enterRawInput() noexcept {
  const Lock lock(*this);
  DWORD mode = 0;
  // A second call must not save the raw mode over the user's, so a mode already saved ends it
  // here.
  if (!standardInputIsConsole_ || savedInputMode_ || GetConsoleMode(input_, &mode) == FALSE) {
    return;
  }
  savedInputMode_ = mode;
  // Window input delivers the buffer size events that lead to a repaint. Without virtual terminal
  // input, keys arrive as key events with scan codes, not as escape sequences.
  SetConsoleMode(input_,
                 (mode & ~(cookedInput | ENABLE_MOUSE_INPUT | ENABLE_VIRTUAL_TERMINAL_INPUT)) | ENABLE_WINDOW_INPUT);
}

void ConsoleSession::restoreInput() noexcept {
  const Lock lock(*this);
  if (savedInputMode_) {
    SetConsoleMode(input_, *savedInputMode_);
    savedInputMode_.reset();
  }
}

bool ConsoleSession::enterScreen() noexcept {
  const Lock lock(*this);
  // Once given back, the screen is not entered again, so a late call cannot cover the user's
  // buffer.
  if (screenEntered() || screenGivenBack_ || !hasOutput()) {
    return screenEntered();
  }
  const ConsoleSize window = windowOf(userBuffer_).value_or(ConsoleSize{80, 25});
  const HANDLE screen = CreateConsoleScreenBuffer(GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                                  nullptr, CONSOLE_TEXTMODE_BUFFER, nullptr);
  if (screen == INVALID_HANDLE_VALUE) {
    return false;
  }
  // The buffer is sized, blanked and its cursor hidden before it becomes active, so none of this
  // is seen.
  fitBuffer(screen, window.columns, window.rows);
  CONSOLE_SCREEN_BUFFER_INFO info{};
  GetConsoleScreenBufferInfo(screen, &info);
  const auto cells = static_cast<DWORD>(info.dwSize.X) * static_cast<DWORD>(info.dwSize.Y);
  DWORD written = 0;
  SetConsoleTextAttribute(screen, 0);
  FillConsoleOutputCharacterW(screen, L' ', cells, COORD{0, 0}, &written);
  FillConsoleOutputAttribute(screen, 0, cells, COORD{0, 0}, &written);
  CONSOLE_CURSOR_INFO cursor{};
  if (GetConsoleCursorInfo(userBuffer_, &cursor) != FALSE) {
    savedCursor_ = cursor;
  }
  const CONSOLE_CURSOR_INFO hidden{savedCursor_ ? savedCursor_->dwSize : normalCursorSize, FALSE};
  SetConsoleCursorInfo(screen, &hidden);
  if (SetConsoleActiveScreenBuffer(screen) == FALSE) {
    CloseHandle(screen);
    return false;
  }
  // Set only after activation succeeded; on the failure paths the session keeps no handle to the
  // new buffer.
  screen_ = screen;
  scheduleCursorCheck();
  resized_.store(false);
  return true;
}

std::optional<ConsoleSize> ConsoleSession::growScreen(int columns, int rows) noexcept {
  const Lock lock(*this);
  if (!screenEntered()) {
    return std::nullopt;
  }
  const std::optional<ConsoleSize> window = windowOf(screen_);
  const std::optional<ConsoleSize> largest = largestWindow();
  if (!window || !largest) {
    return window;
  }
  // Never smaller than the present window, never beyond the console's limit: a window of 80 x 25
  // asked for 80 x 43 where 40 rows is the largest becomes 80 x 40.
  const int wantedColumns = std::min(std::max(window->columns, columns), largest->columns);
  const int wantedRows = std::min(std::max(window->rows, rows), largest->rows);
  const ConsoleLayout layout = screenLayout();
  // A window of the right size is still refitted when it is scrolled away from the origin or the
  // buffer extends past it.
  if (wantedColumns != window->columns || wantedRows != window->rows || layout.windowLeft != 0 ||
      layout.windowTop != 0 || layout.buffer != layout.window) {
    fitBuffer(screen_, wantedColumns, wantedRows);
    scheduleCursorCheck();
  }
  // Measured again, since the console may not have granted the size asked for.
  return windowOf(screen_);
}

void ConsoleSession::scheduleCursorCheck() noexcept {
  cursorChecksLeft_ = static_cast<int>(cursorCheckDelays.size());
  nextCursorCheck_ = GetTickCount64() + cursorCheckDelays.front();
}

// Serves as the timeout of the keyboard's wait: INFINITE when no check is due, so an idle program
// sleeps until input comes.
DWORD ConsoleSession::millisecondsUntilCursorCheck() const noexcept {
  if (cursorChecksLeft_ == 0 || !screenEntered()) {
    return INFINITE;
  }
  const ULONGLONG now = GetTickCount64();
  // The comparison comes first because the unsigned difference would wrap once the time has
  // passed.
  return now >= nextCursorCheck_ ? 0 : static_cast<DWORD>(nextCursorCheck_ - now);
}

void ConsoleSession::checkCursor() noexcept {
  const Lock lock(*this);
  // Callers may call this at any time; INFINITE also counts as not due.
  if (millisecondsUntilCursorCheck() != 0) {
    return;
  }
  // Shown, then hidden again: the change a window redraws its cursor for.
  CONSOLE_CURSOR_INFO cursor{};
  if (GetConsoleCursorInfo(screen_, &cursor) != FALSE) {
    cursor.bVisible = TRUE;
    SetConsoleCursorInfo(screen_, &cursor);
    cursor.bVisible = FALSE;
    SetConsoleCursorInfo(screen_, &cursor);
  }
  --cursorChecksLeft_;
  // The number of checks made, which indexes the next delay. After the first it is 1, giving 900
  // ms from now, about 1000 ms after the change; after the second it is 2, past the array, hence
  // the test below.
  const auto done = cursorCheckDelays.size() - static_cast<std::size_t>(cursorChecksLeft_);
  if (cursorChecksLeft_ > 0) {
    nextCursorCheck_ = GetTickCount64() + cursorCheckDelays[done];
  }
}

ConsoleLayout ConsoleSession::screenLayout() const noexcept {
  CONSOLE_SCREEN_BUFFER_INFO info{};
  if (!screenEntered() || GetConsoleScreenBufferInfo(screen_, &info) == FALSE) {
    return {};
  }
  return ConsoleLayout{
      ConsoleSize{info.dwSize.X, info.dwSize.Y}, info.srWindow.Left, info.srWindow.Top,
      ConsoleSize{info.srWindow.Right - info.srWindow.Left + 1, info.srWindow.Bottom - info.srWindow.Top + 1}};
}

void ConsoleSession::leaveScreen() noexcept {
  const Lock lock(*this);
  if (!screenEntered()) {
    return;
  }
  // The user's buffer is made active before the program's is closed, so the console has a buffer
  // to show throughout.
  SetConsoleActiveScreenBuffer(userBuffer_);
  CloseHandle(screen_);
  screen_ = INVALID_HANDLE_VALUE;
  screenGivenBack_ = true;
  if (savedCursor_) {
    SetConsoleCursorInfo(userBuffer_, &*savedCursor_);
  }
}

void ConsoleSession::noteTooSmall(ConsoleSize window, ConsoleSize needed) noexcept {
  tooSmall_ = WindowTooSmall{window.columns, window.rows, needed.columns, needed.rows};
}

void ConsoleSession::explain() noexcept {
  // Said at most once, and only while the user's buffer is showing; otherwise the line would land
  // out of sight or in a redirected file.
  if (explained_ || screenEntered() || !tooSmall_ || !standardErrorIsConsole_) {
    return;
  }
  explained_ = true;
  // Building the string can throw, which would end the process in a noexcept function.
  try {
    writeStandard(STD_ERROR_HANDLE, tooSmall_->line() + "\r\n");
  } catch (...) {
    // No memory for the line: the report says enough.
  }
}

void ConsoleSession::writeStandard(DWORD which, std::string_view bytes) noexcept {
  const HANDLE handle = GetStdHandle(which);
  if (handle == nullptr || handle == INVALID_HANDLE_VALUE) {
    return;
  }
  if (isConsole(handle)) {
    // In pieces through a fixed buffer: this also serves the end after a
    // failed allocation.
    std::array<wchar_t, 256> characters{};
    while (!bytes.empty()) {
      const std::size_t count = std::min(bytes.size(), characters.size());
      for (std::size_t i = 0; i < count; ++i) {
        const auto byte = static_cast<std::uint8_t>(bytes[i]);
        // Codes below 0x80 pass unchanged, so CR and LF still move the cursor; higher ones are
        // taken as code page 437.
        characters[i] = byte < 0x80 ? static_cast<wchar_t>(byte) : static_cast<wchar_t>(glyphCodePoint(byte));
      }
      DWORD written = 0;
      if (WriteConsoleW(handle, characters.data(), static_cast<DWORD>(count), &written, nullptr) == FALSE) {
        return;
      }
      bytes.remove_prefix(count);
    }
    return;
  }
  while (!bytes.empty()) {
    DWORD written = 0;
    const auto count = static_cast<DWORD>(std::min<std::size_t>(bytes.size(), 0x10000));
    // A write may take only part of the bytes, so the loop advances by what was written; stopping
    // at 0 prevents an endless loop.
    if (WriteFile(handle, bytes.data(), count, &written, nullptr) == FALSE || written == 0) {
      return;  // a closed pipe, a full disk
    }
    bytes.remove_prefix(written);
  }
}

// Harmless to repeat: each half returns at once when there is nothing left to restore.
void ConsoleSession::giveBack() noexcept {
  const Lock lock(*this);
  leaveScreen();
  restoreInput();
}

BOOL WINAPI ConsoleSession::onControlEvent(DWORD event) noexcept {
  switch (event) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT:
    case CTRL_CLOSE_EVENT:
    case CTRL_LOGOFF_EVENT:
    case CTRL_SHUTDOWN_EVENT:
      if (ConsoleSession* session = currentSession.load()) {
        // Waits for a frame being drawn, as show() holds the same lock. It is needed here because
        // ExitProcess does not unwind the main thread's stack, so a session living there is not
        // destroyed.
        session->giveBack();
      }
      ExitProcess(endedByControlEvent);
    default:
      return FALSE;
  }
}

LONG WINAPI ConsoleSession::onCrash(EXCEPTION_POINTERS* exception) noexcept {
  ConsoleSession* session = currentSession.load();
  if (session == nullptr) {
    return EXCEPTION_CONTINUE_SEARCH;
  }
  session->giveBack();
  // The filter that was installed before still decides what happens to the exception, now with the
  // user's screen showing.
  return session->previousFilter_ != nullptr ? session->previousFilter_(exception) : EXCEPTION_CONTINUE_SEARCH;
}

}  // namespace pesalibra
