#include <cstdint>
#include <cstdlib>
#include <functional>
#include <string>
#include <string_view>
#include <utility>

#include "console/text_console.h"

namespace pesalibra {
namespace {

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
  system_.disableBreakChecking();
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
    system_.restoreBreakChecking();
  }
  system_.exitProcess(0);
  std::abort();  // not reached: exitProcess does not return
}

}  // namespace pesalibra
