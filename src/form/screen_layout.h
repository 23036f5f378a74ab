#pragma once
// Everything the form puts on the screen: the static screen (title and scale
// picture) once at start, and the form block (six field lines, the index
// line and the verdict line) on every pass.
//
// Example: on the first screen row 18 reads " Ind. Massa:   0.00 Kg/mq" in
// light red.

#include <array>
#include <string>

#include "console/text_screen.h"
#include "form/form_state.h"

namespace pesalibra {

// Mode 12, 80 x 43 text, clear, the title on row 1 and the 40 picture rows
// from column 50, in light grey. Fails with error 5 (RunTimeError) at the
// mode request or the text-size request on a display without those modes.
// Example: afterwards row 2 holds a double-line corner (0xC9) in column 56.
void drawStaticScreen(TextScreen& screen);
// Rows 6 to 20, each field line in 9 when selected and baseColour otherwise,
// index and verdict in baseColour + 8; the cursor is left at row 21, column 1.
// Never clears: each pass overwrites the same cells.
// Example: with field 0 selected and empty, row 6 is "    Nome: " and 16
// spaces in attribute 0x09.
void drawForm(TextScreen& screen, const FormState& form);

// One line of the form block as text, for a screen reader: what drawForm
// writes before the colon and after it, blanks trimmed, each character as
// its code page 437 glyph in UTF-8 (so a control character in a name stays
// a character here, whatever it does to the drawing).
struct FormLine {
  std::string label;
  std::string value;
  bool selected = false;
};
// The six field lines, then the index and the verdict. Fails like drawForm.
// Example: with field 0 selected and empty, the first is {"Nome", "", true}.
std::array<FormLine, fieldCount + 2> formLines(const FormState& form);

}  // namespace pesalibra
