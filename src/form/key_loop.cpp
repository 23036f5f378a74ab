/*
 * Runs the form as an endless cycle over one FormState: bring the selection into range, recompute,
 * redraw, then read keys until one is accepted. waitForKey leaves the key in lastKey and applyKey
 * turns it into a move or a new field text, so they run in that order. startForm must come first,
 * because applyKey compares against the key codes it stores.
 */
#include "form/key_loop.h"

#include <cstddef>

#include "form/indices.h"
#include "form/screen_layout.h"
#include "format/number_to_integer.h"
#include "format/number_to_text.h"
#include "format/text_operations.h"
#include "format/text_to_number.h"

namespace pesalibra {
namespace {

// Key codes: an extended key is NUL followed by its scan code.
constexpr long nulCode = 0;
constexpr long escapeCode = 27;
constexpr char upScanCode = 'H';
constexpr char downScanCode = 'P';
constexpr char leftScanCode = 'K';
constexpr char rightScanCode = 'M';

constexpr int startColour = 4;
constexpr long textFieldWidth = 10;
constexpr long numericFieldWidth = 3;  // the three characters read back as a number

const Text& escapeKey() {
  static const Text key = charText(escapeCode);
  return key;
}

Text& selectedText(FormState& form) { return form.fieldText.at(static_cast<std::size_t>(selectedIndex(form))); }

// One step past either end comes round to the other: Up in field 0 leaves -1, which becomes 5.
void wrapSelection(FormState& form) {
  if (form.selectedField < 0) form.selectedField = fieldCount - 1;
  if (form.selectedField > fieldCount - 1) form.selectedField = 0;
}

}  // namespace

void startForm(TextConsole& console, FormState& form) {
  drawStaticScreen(console.screen());
  const Text nul = charText(nulCode);
  form.upKey = joinText(nul, Text(1, upScanCode));
  form.downKey = joinText(nul, Text(1, downScanCode));
  form.leftKey = joinText(nul, Text(1, leftScanCode));
  form.rightKey = joinText(nul, Text(1, rightScanCode));
  form.baseColour = startColour;
  form.selectedField = 0;
}

void waitForKey(TextConsole& console, FormState& form) {
  for (;;) {
    const Text& key = console.pollKey();
    if (compareText(key, TextConsole::noKey()) > 0) {
      form.lastKey = upperCase(key);
      return;
    }
    // The empty poll has just sent the frame: the screen is up to date while we sleep.
    console.waitForInput();
  }
}

bool applyKey(FormState& form) {
  const Text& key = form.lastKey;
  const bool keyRead = compareText(key, TextConsole::noKey()) > 0;
  const double field = form.selectedField;

  // A true comparison counts as -1, so Up gives -1 and Down 0 - (-1) = 1.
  form.moveStep = integerToNumber(truthValue(key == form.upKey)) - integerToNumber(truthValue(key == form.downKey));
  if (form.moveStep != 0) {
    form.selectedField += form.moveStep;
    return true;
  }
  if (keyRead && (field == nameField || field == surnameField)) {
    Text& text = selectedText(form);
    // A ten-character window: the key enters at the right and the oldest character drops off at
    // the left.
    text = rightPart(joinText(joinText(spaceText(textFieldWidth), text), key), textFieldWidth);
    return true;
  }
  if (keyRead && field > sexField && field < fieldCount) {
    Text& text = selectedText(form);
    // Reading the window as a number drops what does not belong to one: Left on " 75" gives "5",
    // NUL, "K", stored as " 5".
    text = numberToText(
        textToNumber(rightPart(joinText(joinText(spaceText(numericFieldWidth), text), key), numericFieldWidth)));
    return true;
  }
  if (field == sexField && (key == "M" || key == "F")) {
    form.fieldText[sexField] = key;
    return true;
  }
  return false;
}

void runForm(TextConsole& console, FormState& form) {
  startForm(console, form);
  for (;;) {
    wrapSelection(form);
    recomputeIndices(form);
    drawForm(console.screen(), form);
    // A refused key leaves fields and selection alone, so only the wait repeats, without a redraw.
    do {
      waitForKey(console, form);
      // Tested before applyKey, which would add Esc to a text field as a character.
      if (form.lastKey == escapeKey()) console.endProgram();
    } while (!applyKey(form));
  }
}

}  // namespace pesalibra
