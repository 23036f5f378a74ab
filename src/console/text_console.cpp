#include <cstdint>
#include <cstdlib>
#include <functional>
#include <string>
#include <string_view>
#include <utility>

#include "console/text_console.h"

namespace pesalibra {
namespace {

// The end of the program and the fatal-error report.
constexpr std::string_view lineEnd = "\r\n";
// The module name field is eight characters, "PESALIB" and a space.
constexpr std::string_view reportMiddle = " in module PESALIB  at address ";
constexpr std::string_view prompt = "Hit any key to return to system";

// Four upper-case hexadecimal digits.
void appendHex4(std::string& out, std::uint16_t value) {
  constexpr std::string_view digits = "0123456789ABCDEF";
  const unsigned bits = value;
  for (unsigned digit = 4; digit > 0; --digit) {
    out.push_back(digits[(bits >> (4 * (digit - 1))) & 0xFU]);
  }
}

// The keyboard poll: which events reach the program as keys.
constexpr std::uint8_t alternateExtendedPrefix = 224;  // the grey keys of an enhanced keyboard
constexpr std::uint8_t alternateKeypadPrefix = 240;
constexpr std::uint8_t discardedCharacter = 253;

// The extended keys the poll hands on: Ctrl+2, Shift+Tab, Alt with a letter,
// F1-F10, the cursor block and everything from End up to Alt+F12.
constexpr bool delivered(std::uint8_t scanCode) noexcept {
  return scanCode == 0x03 || scanCode == 0x0F || (scanCode >= 0x10 && scanCode <= 0x19) ||
         (scanCode >= 0x1E && scanCode <= 0x26) || (scanCode >= 0x2C && scanCode <= 0x32) ||
         (scanCode >= 0x3B && scanCode <= 0x44) || (scanCode >= 0x47 && scanCode <= 0x49) || scanCode == 0x4B ||
         scanCode == 0x4D || (scanCode >= 0x4F && scanCode <= 0x8C);
}

}  // namespace

TextConsole::TextConsole(Display& display, Keyboard& keyboard, System& system) noexcept
    : display_(display), keyboard_(keyboard), system_(system), screen_(display) {}

void TextConsole::startProgram() {
  extendedKeyboard_ = keyboard_.extendedReporting();
  // The terminal is found as a PC text screen in its ordinary 80 x 25 mode.
  screen_.recordStartDisplay(StartDisplay{});
  addEndAction([this] { screen_.restoreDisplay(); });
  outputIsConsole_ = system_.standardOutputIsConsole();
  inputIsConsole_ = system_.standardInputIsConsole();
  system_.enterRawInput();
  breakCheckingOff_ = true;
  // The keyboard queue is left alone: keys typed before now come first.
}

void TextConsole::endProgram() { finish(); }

void TextConsole::raiseFatalError(int number, ErrorLocation where) {
  if (errorNumber_ != 0) {
    // An error while the first one is being reported: that one stands.
    finish();
  }
  errorNumber_ = number;
  sendFrame();
  if (outputIsConsole_) {
    // The report has to stay readable after the end: off the alternate screen first.
    display_.giveBack();
  }
  std::string report(lineEnd);
  report += errorMessage(number);
  report += reportMiddle;
  appendHex4(report, where.segment);
  report += ':';
  appendHex4(report, where.offset);
  report += lineEnd;
  system_.writeStandardOutput(report);

  if (inputIsConsole_ && outputIsConsole_) {
    std::string question(lineEnd);
    question += prompt;
    system_.writeStandardOutput(question);
    system_.shortPause();
    keyboard_.discardTyped();
    // One key, not echoed; a keyboard that has gone ends the wait too.
    while (!keyboard_.keyWaiting() && !keyboard_.gone()) {
      keyboard_.waitForInput();
    }
    if (keyboard_.keyWaiting()) {
      static_cast<void>(keyboard_.takeKey());
    }
    system_.writeStandardOutput(lineEnd);
  }
  finish();
}

void TextConsole::endAfterFailure(std::string_view line) noexcept {
  system_.endAfterFailure(line);
  std::abort();  // not reached: endAfterFailure does not return
}

void TextConsole::addEndAction(std::function<void()> action) { endActions_.push_back(std::move(action)); }

void TextConsole::runEndActions() {
  // Each action is taken off before it runs, so an end path entered again
  // from inside one goes on with the next and never repeats any.
  while (nextEndAction_ < endActions_.size()) {
    const std::function<void()> action = std::move(endActions_[nextEndAction_]);
    ++nextEndAction_;
    if (action) {
      action();
    }
  }
}

void TextConsole::finish() {
  // The last frame goes out before the display is given back, so input that
  // overtook every frame still ends on the screen it made.
  sendFrame();
  runEndActions();
  if (breakCheckingOff_) {
    breakCheckingOff_ = false;
    system_.leaveRawInput();
  }
  system_.exitProcess(0);
  std::abort();  // not reached: exitProcess does not return
}

const Text& TextConsole::noKey() noexcept {
  static const Text empty;
  return empty;
}

const Text& TextConsole::pollKey() {
  if (!inputIsConsole_) {
    // Redirected input: one byte per key, read only when asked for. While
    // none is there the frame goes out, and a resize or resume that comes
    // during the wait is repainted at once.
    while (!system_.standardInputReady()) {
      sendFrame();
      if (!system_.waitForStandardInput()) {
        finish();  // the terminal went away
      }
    }
    std::uint8_t byte = 0;
    if (!system_.readStandardInputByte(byte)) {
      finish();
    }
    key_.assign(1, static_cast<char>(byte));
    return key_;
  }
  for (;;) {
    if (!keyboard_.keyWaiting()) {
      if (keyboard_.gone()) {
        finish();
      }
      sendFrame();  // input has run dry: the program is about to wait
      return noKey();
    }
    const KeyEvent event = keyboard_.takeKey();
    if (event.character == 0 && event.scanCode == 0) {
      continue;  // Ctrl+Break: no key; look at the next event
    }
    if (event.character == 0 || (extendedKeyboard_ && (event.character == alternateExtendedPrefix ||
                                                       event.character == alternateKeypadPrefix))) {
      if (!delivered(event.scanCode)) {
        return noKey();
      }
      key_.assign(1, '\0');
      key_.push_back(static_cast<char>(event.scanCode));
      return key_;
    }
    if (event.character == discardedCharacter) {
      return noKey();
    }
    key_.assign(1, static_cast<char>(event.character));
    return key_;
  }
}

void TextConsole::waitForInput() { keyboard_.waitForInput(); }

void TextConsole::sendFrame() { screen_.present(); }

}  // namespace pesalibra
