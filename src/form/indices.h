#pragma once
// The mass index, the index corrected for age and sex, and the verdict.
//
// Example: weight 70, height 170, age 30, sex "M" store massIndex
// 24.22145328719723 and adjustedIndex 23.276546236990274, verdict "Sottopeso".

#include "form/form_state.h"

namespace pesalibra {

// Reads fields 2 to 5 and updates massIndex, adjustedIndex and verdict. Never
// fails and never touches the screen.
void recomputeIndices(FormState& form);

}  // namespace pesalibra
