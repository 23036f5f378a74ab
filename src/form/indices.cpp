/*
 * Turns the typed weight, height and age into numbers, derives the mass index, corrects it for age
 * and sex, and picks a verdict from the result. Each step reads what the one before stored in the
 * form, so the order matters.
 */
#include "form/indices.h"

#include <string_view>

#include "format/extended.h"
#include "format/number_to_integer.h"
#include "format/raise_to_power.h"
#include "format/text_to_number.h"

namespace pesalibra {
namespace {

// Single-precision constants widened to double: the values the index formula
// is defined with, not 0.996, 0.11 and 0.07.
constexpr double ageOffset = 0.99599999189376831;
constexpr double femaleCorrection = 0.10999999940395355;
constexpr double maleCorrection = 0.070000000298023224;
constexpr double sottopesoThreshold = 23.299999237060547;

// The texts are code page 437 bytes; "\x85" is the letter a-grave.
constexpr std::string_view normale = "Normale";
constexpr std::string_view pericoloDiVita = "Pericolo di vita";

}  // namespace

double massIndexOf(double weight, double height) {
  return (Extended(weight) / raiseToPower(Extended(height) / Extended(100), Extended(2))).toDouble();
}

// The match is exact: "f" or a padded "F" gets no correction. A true test counts as -1, which
// flips the signs below: "F" divides by about 1 - 0.11 = 0.89, "M" by about 1 + 0.07 = 1.07.
double adjustedIndexOf(double massIndex, double age, std::string_view sex) {
  const Extended female(integerToNumber(truthValue(sex == "F")));
  const Extended male(integerToNumber(truthValue(sex == "M")));
  const Extended ageTerm = Extended(1) / (Extended(age) + Extended(1)) + Extended(ageOffset);
  const Extended sexTerm = female * Extended(femaleCorrection) - male * Extended(maleCorrection) + Extended(1);
  return (ageTerm / sexTerm * Extended(massIndex)).toDouble();
}

void recomputeIndices(FormState& form) {
  const double weight = textToNumber(form.fieldText[weightField]);
  const double height = textToNumber(form.fieldText[heightField]);
  // Keeps a zero height away from the division.
  if (Extended(height) * Extended(weight) != Extended(0)) {
    form.massIndex = massIndexOf(weight, height);
  }

  const double age = textToNumber(form.fieldText[ageField]);
  // Runs even for age 0, where the age term is about 1.996; only the verdict is blanked then.
  form.adjustedIndex = adjustedIndexOf(form.massIndex, age, form.fieldText[sexField]);

  const bool blank = form.massIndex == 0 || age == 0;
  form.verdict.assign(blank ? std::string_view{} : verdictBand(form.adjustedIndex));
}

std::string_view verdictBand(double adjustedIndex) noexcept {
  // Two chains of overwriting tests, the last true test of each winning.
  std::string_view verdict = normale;

  // Limits must rise down this chain: 45 passes the tests up to 44 and ends as "Obesit\x85".
  if (adjustedIndex > 26) verdict = "Leggermente sovrappeso";
  if (adjustedIndex > 32) verdict = "Sovrappeso";
  if (adjustedIndex > 36) verdict = "Eccessivo sovrappeso";
  if (adjustedIndex > 41) verdict = "Tendenza all'obesit\x85";
  if (adjustedIndex > 44) verdict = "Obesit\x85";
  if (adjustedIndex > 50) verdict = "Forte obesit\x85";
  // The space ends the hex escape; a hex digit there would join it.
  if (adjustedIndex > 62) verdict = "Obesit\x85 cronica";
  if (adjustedIndex > 80) verdict = pericoloDiVita;

  // Here limits must fall: 13 ends at the test for 14. Values from 23.5 to 26 match neither chain.
  if (adjustedIndex < 23.5) verdict = "Leggermente sottopeso";
  if (adjustedIndex < sottopesoThreshold) verdict = "Sottopeso";
  if (adjustedIndex < 22.5) verdict = "Eccessivo sottopeso";
  if (adjustedIndex < 21) verdict = "Ipertiroidismo";
  if (adjustedIndex < 19) verdict = "Tendenza anoressia";
  if (adjustedIndex < 15) verdict = "Anoressia";
  if (adjustedIndex < 14) verdict = "Anoressia cronica";
  if (adjustedIndex < 12) verdict = pericoloDiVita;

  return verdict;
}

}  // namespace pesalibra
