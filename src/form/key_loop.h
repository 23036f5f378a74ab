#pragma once
// The form's start-up and its key loop: wrap the selection, recompute, redraw,
// wait for a key and apply it by the editing rules, until Esc.
//
// Example: in an empty age field the keys 7, 5, 3, 1 and "." give " 7",
// " 75", " 753", " 531" and " 31".

#include "console/text_console.h"
#include "form/form_state.h"

namespace pesalibra {

// Start-up: the static screen, the key codes (NUL + "H", "P", "K", "M"),
// baseColour 4, field 0 selected. Other members keep their values (the
// console's start-up has zeroed them). Fails like drawStaticScreen.
// Example: afterwards upKey is the two bytes 0x00 0x48.
void startForm(TextConsole& console, FormState& form);
// Polls until a key comes (sleeping, not spinning, between empty polls) and
// stores it upper-cased in lastKey; the whole key string is upper-cased, so
// NUL + "h" (Alt+F1) becomes NUL + "H", the Up key.
// Example: a typed "m" leaves lastKey "M".
void waitForKey(TextConsole& console, FormState& form);
// The key rules in their order, after Esc has been handled: movement, text
// fields, numeric fields, the sex field. Sets moveStep. False when the key
// changes nothing (any key but M or F in the sex field). Expects selectedField
// to be whole and 0 to 5.
// Example: lastKey "1" with field 3 at " 753" makes it " 531" and is true.
bool applyKey(FormState& form);
// Start-up, then the loop: one pass per accepted key. Ends only through the
// console: endProgram at Esc, or the console's own ends (redirected input
// running out, a failed operation reported by main). The state stays the
// caller's, so it can be inspected after the end.
[[noreturn]] void runForm(TextConsole& console, FormState& form);

}  // namespace pesalibra
