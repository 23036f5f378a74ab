#pragma once
// The mass index, the index corrected for age and sex, and the verdict.
//
// Example: weight 70, height 170, age 30, sex "M" store massIndex
// 24.22145328719723 and adjustedIndex 23.276546236990274, verdict "Sottopeso".

#include <string_view>

#include "form/form_state.h"

namespace pesalibra {

// Reads fields 2 to 5 and updates massIndex, adjustedIndex and verdict. The
// mass index is only recomputed while weight x height is not 0, so it keeps
// its last value otherwise; the verdict is empty while massIndex or the age
// is 0. All arithmetic is in Extended, rounded to double when stored. Never
// fails and never touches the screen.
// Example: weight 72, height 160 store massIndex exactly 28.125.
void recomputeIndices(FormState& form);

// The two formulas recomputeIndices stores, each evaluated in Extended and
// rounded once to double: weight / (height / 100)^2, and the mass index
// corrected for age and sex ("F", "M" or any other text).
// Example: massIndexOf(72, 160) is exactly 28.125.
double massIndexOf(double weight, double height);
double adjustedIndexOf(double massIndex, double age, std::string_view sex);

// The verdict band of an adjusted index, before the blanking for a zero mass
// index or age. Texts are code page 437 ("\x85" is the letter a-grave).
// Example: verdictBand(26) is "Normale", verdictBand(12) "Anoressia cronica".
std::string_view verdictBand(double adjustedIndex) noexcept;

}  // namespace pesalibra
