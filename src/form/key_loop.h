#pragma once
// The form's start-up and its key loop: wrap the selection, recompute, redraw,
// wait for a key and apply it by the editing rules, until Esc.
//
// Example: in an empty age field the keys 7, 5, 3, 1 and "." give " 7",
// " 75", " 753", " 531" and " 31".

#include "console/text_console.h"
#include "form/form_state.h"

namespace pesalibra {

// Start-up: the static screen, the key codes, baseColour 4, field 0 selected.
void startForm(TextConsole& console, FormState& form);
// Polls until a key comes (sleeping, not spinning, between empty polls) and
// stores it upper-cased in lastKey.
void waitForKey(TextConsole& console, FormState& form);
// The key rules in their order, after Esc has been handled: movement, text
// fields, numeric fields, the sex field. False when the key changes nothing.
bool applyKey(FormState& form);
// Start-up, then the loop. Ends only through the console.
[[noreturn]] void runForm(TextConsole& console, FormState& form);

}  // namespace pesalibra
