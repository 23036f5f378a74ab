// A small program on the real terminal console for the end-to-end tests: the
// form's start-up requests, a few lines in several colours with code page 437
// glyphs, then every key's bytes in hexadecimal on row 12 until Esc. F9, F10,
// F11 and F12 end it the hard ways: an allocation that fails, a crash signal,
// abort() and an exception that nothing catches.

#include <csignal>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <new>
#include <stdexcept>
#include <string>

#include "console/run_program.h"
#include "console/text_console.h"
#include "format/text.h"
#include "platform/terminal/run_on_terminal.h"
#include "support/hex.h"

namespace {

constexpr long keyRow = 12;
constexpr long countRow = 13;
constexpr char escape = 27;
const pesalibra::Text f9{'\0', '\x43'};
const pesalibra::Text f10{'\0', '\x44'};
const pesalibra::Text f11{'\0', '\x85'};
const pesalibra::Text f12{'\0', '\x86'};

void run(pesalibra::TextConsole& console) {
  pesalibra::TextScreen& screen = console.screen();
  screen.setScreenMode(12, 1);
  screen.setTextSize(80, 43);
  screen.clearScreen();
  screen.setColour(7);
  screen.writeLine("Console driver ready");
  screen.setColour(12);
  screen.writeLine("\xC9\xCD\xCD\xCD\xBB light red box \xB0\xB1\xB2\xDB");
  screen.setColour(9);
  screen.writeLine("light blue \xE1\xE6\xEE\xF9\xFA\x01\x1B\x7F");
  screen.setColour(4);
  screen.writeLine("red \xC8\xCD\xCD\xCD\xBC");
  screen.setColour(7);
  screen.moveCursor(43, 1);
  screen.writeText("bottom row");

  long keys = 0;
  for (;;) {
    const pesalibra::Text& key = console.pollKey();
    if (key.empty()) {
      console.waitForInput();
      continue;
    }
    if (key == pesalibra::Text(1, escape)) console.endProgram();
    if (key == f9) throw std::bad_alloc();  // as operator new throws it (sanitizers abort on a real one)
    if (key == f10) std::raise(SIGSEGV);
    if (key == f11) std::abort();
    if (key == f12) throw std::runtime_error("not caught");
    ++keys;
    const std::string shown = pesalibra::testing::hexBytes(key);
    screen.moveCursor(keyRow, 1);
    screen.writeText("Key: " + shown + std::string(20 - shown.size(), ' '));
    screen.moveCursor(countRow, 1);
    screen.writeText("Keys: " + std::to_string(keys));
  }
}

}  // namespace

int main() {
  pesalibra::runOnTerminal([](pesalibra::Display& display, pesalibra::Keyboard& keyboard, pesalibra::System& system) {
    pesalibra::runProgram(display, keyboard, system, run);
  });
}
