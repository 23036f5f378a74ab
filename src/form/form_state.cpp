/*
 * Turns the selection, held as a double, into an int index.
 */
#include "form/form_state.h"

#include "format/number_to_integer.h"

namespace pesalibra {

int selectedIndex(const FormState& form) { return numberToInteger(form.selectedField); }

}  // namespace pesalibra
