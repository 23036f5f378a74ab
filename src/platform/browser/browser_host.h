#pragma once
// The page around the program: the few calls through which the browser
// platform reaches the xterm.js terminal and the page's typed bytes. The page
// passes an object named pesalibraHost when it creates the module; every call
// here goes to one of its methods (see web/page.js).
//
// Example: writeToTerminal("\x1b[?25l") hands those bytes to
// terminal.write() unchanged.

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace pesalibra::browser {

struct TerminalSize {
  int columns = 0;
  int rows = 0;
};

// Hands bytes to the terminal as they are, in one write.
void writeToTerminal(std::string_view bytes) noexcept;
// The same for one frame of the renderer, so the page can time it.
void writeFrame(std::string_view bytes) noexcept;
// Copies at most `room` of the bytes typed so far into `buffer`, oldest
// first; returns how many. Never waits.
std::size_t readTyped(std::uint8_t* buffer, std::size_t room) noexcept;
// Whether the last readTyped() ended with the last byte of a key the page
// typed whole (one key press, one button) whose bytes hold an ESC: nothing
// of that key is still on its way, so a sequence it leaves unfinished is
// over. The page ends a read there.
[[nodiscard]] bool readEndedKey() noexcept;
// Drops every typed byte not yet read.
void discardTyped() noexcept;
// Gives control back to the browser until a byte is typed or the time runs
// out (a negative time: no limit). With a byte already waiting it gives
// control back for one turn of the browser's event loop only, so the page
// draws and answers between the slices of a long paste.
void waitForTyping(int timeoutMilliseconds);
// What the screen shows, as text for the page's screen reader, handed over
// before a frame: UTF-8 lines, each a label, a tab and a value, the selected
// one begun with ">" before the label; empty when the screen is not the
// program's own (given back).
void describeScreen(std::string_view lines) noexcept;
// The terminal's size in cells, as the page made it.
[[nodiscard]] TerminalSize terminalSize() noexcept;
// Tells the page the program has ended with this status, then gives control
// back to the browser for good: nothing of this run of the program runs
// again, and the page may start a new one.
[[noreturn]] void endProgram(int status);

}  // namespace pesalibra::browser
