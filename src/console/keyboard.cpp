#include <cstdint>

#include "console/text_console.h"

namespace pesalibra {
namespace {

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
