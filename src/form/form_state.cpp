/*
 * Rounds the selected field's number to a 16-bit index, ties to even.
 */
#include "form/form_state.h"

#include "format/conversion.h"

namespace pesalibra {

int selectedIndex(const FormState& form) { return numberToInteger(form.selectedField); }

}  // namespace pesalibra
