// The mass index, the adjusted index and the verdict, to the last digit.

#include "form/indices.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "form/form_state.h"

namespace pesalibra {
namespace {

FormState person(const std::string& sex, int age, int weight, int height) {
  FormState form;
  form.fieldText[sexField] = sex;
  form.fieldText[ageField] = " " + std::to_string(age);
  form.fieldText[weightField] = " " + std::to_string(weight);
  form.fieldText[heightField] = " " + std::to_string(height);
  return form;
}

struct PersonCase {
  const char* name;
  std::string sex;
  int age, weight, height;
  double massIndex;
  std::optional<double> adjustedIndex;  // checked where it is known to the last bit
  std::string verdict;
};

class Person : public ::testing::TestWithParam<PersonCase> {};

TEST_P(Person, GivesIndicesToTheLastBitAndItsVerdict) {
  const PersonCase& c = GetParam();
  FormState form = person(c.sex, c.age, c.weight, c.height);
  recomputeIndices(form);
  EXPECT_EQ(form.massIndex, c.massIndex);
  if (c.adjustedIndex) {
    EXPECT_EQ(form.adjustedIndex, *c.adjustedIndex);
  }
  EXPECT_EQ(form.verdict, c.verdict);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Person,
    ::testing::Values(
        PersonCase{"Male", "M", 30, 70, 170, 24.22145328719723, 23.276546236990274, "Sottopeso"},
        PersonCase{"Female", "F", 30, 70, 170, 24.22145328719723, 27.984162318917623, "Leggermente sovrappeso"},
        PersonCase{"NoSex", "", 30, 70, 170, 24.22145328719723, 24.905904480516543, "Normale"},
        // Exact in 64-bit arithmetic; double arithmetic would give 28.124999999999993 and 21.874999999999996.
        PersonCase{"ExactQuotient", "", 99, 72, 160, 28.125, std::nullopt, "Leggermente sovrappeso"},
        PersonCase{"ExactQuotientLow", "", 99, 56, 160, 21.875, std::nullopt, "Eccessivo sottopeso"},
        PersonCase{"ExactQuotientSmall", "", 99, 24, 160, 9.375, std::nullopt, "Pericolo di vita"},
        // Age 0 still computes the index; only the verdict is blank.
        PersonCase{"AgeZero", "M", 0, 70, 170, 24.22145328719723, std::nullopt, ""}),
    [](const auto& test) { return std::string(test.param.name); });

TEST(RecomputeIndices, StartsWithEverythingEmptyAndNoVerdict) {
  FormState form;
  recomputeIndices(form);
  EXPECT_EQ(form.massIndex, 0);
  EXPECT_EQ(form.adjustedIndex, 0);
  EXPECT_EQ(form.verdict, "");
}

TEST(RecomputeIndices, AgeZeroUsesTheLargestAgeTerm) {
  FormState form = person("M", 0, 70, 170);
  recomputeIndices(form);
  // 24.2214... x (1/1 + 0.996) / 1.07
  EXPECT_NEAR(form.adjustedIndex, 45.18319677704, 1e-9);
  EXPECT_EQ(form.verdict, "");
}

TEST(RecomputeIndices, KeepsTheLastIndexWhileWeightOrHeightIsZero) {
  FormState form = person("M", 30, 70, 170);
  recomputeIndices(form);
  form.fieldText[heightField] = " 700";
  recomputeIndices(form);
  EXPECT_EQ(form.massIndex, 10.0 / 7.0);  // 70 / 7^2
  form.fieldText[heightField] = " 0";
  recomputeIndices(form);
  EXPECT_EQ(form.massIndex, 10.0 / 7.0);
  // Not blanked: the kept index is not 0. 1.43 x (1/31 + 0.996) / 1.07 is below 12.
  EXPECT_EQ(form.verdict, "Pericolo di vita");

  form.fieldText[heightField] = " 170";
  form.fieldText[weightField] = "";
  recomputeIndices(form);
  EXPECT_EQ(form.massIndex, 10.0 / 7.0);
}

TEST(RecomputeIndices, RebuildsAdjustedIndexAndVerdictOnEveryCall) {
  FormState form = person("F", 30, 70, 170);
  form.verdict = "stale";
  form.adjustedIndex = 99;
  recomputeIndices(form);
  EXPECT_EQ(form.verdict, "Leggermente sovrappeso");
  form.fieldText[sexField] = "M";
  recomputeIndices(form);
  EXPECT_EQ(form.adjustedIndex, 23.276546236990274);
  EXPECT_EQ(form.verdict, "Sottopeso");
}

double below(double x) { return std::nextafter(x, -std::numeric_limits<double>::infinity()); }
double above(double x) { return std::nextafter(x, std::numeric_limits<double>::infinity()); }

struct BandCase {
  double adjustedIndex;
  std::string_view verdict;
};

TEST(VerdictBand, StrictComparisonsPlaceEveryEdge) {
  constexpr double sottopeso = 23.299999237060547;
  const std::vector<BandCase> cases{
      {0, "Pericolo di vita"},
      {below(12), "Pericolo di vita"},
      {12, "Anoressia cronica"},
      {below(14), "Anoressia cronica"},
      {14, "Anoressia"},
      {15, "Tendenza anoressia"},
      {19, "Ipertiroidismo"},
      {21, "Eccessivo sottopeso"},
      {below(22.5), "Eccessivo sottopeso"},
      {22.5, "Sottopeso"},
      {below(sottopeso), "Sottopeso"},
      {sottopeso, "Leggermente sottopeso"},
      {23.3, "Leggermente sottopeso"},
      {below(23.5), "Leggermente sottopeso"},
      {23.5, "Normale"},
      {26, "Normale"},
      {above(26), "Leggermente sovrappeso"},
      {32, "Leggermente sovrappeso"},
      {above(32), "Sovrappeso"},
      {36, "Sovrappeso"},
      {above(36), "Eccessivo sovrappeso"},
      {41, "Eccessivo sovrappeso"},
      {above(41), "Tendenza all'obesit\x85"},
      {44, "Tendenza all'obesit\x85"},
      {above(44), "Obesit\x85"},
      {50, "Obesit\x85"},
      {above(50), "Forte obesit\x85"},
      {62, "Forte obesit\x85"},
      {above(62), "Obesit\x85 cronica"},
      {80, "Obesit\x85 cronica"},
      {above(80), "Pericolo di vita"},
      {9990000, "Pericolo di vita"},
  };
  for (const BandCase& c : cases) {
    EXPECT_EQ(verdictBand(c.adjustedIndex), c.verdict) << "adjusted index " << c.adjustedIndex;
  }
  // The a-grave is the one code page 437 byte 0x85.
  const std::string_view obesita = verdictBand(45);
  ASSERT_EQ(obesita.size(), 7U);
  EXPECT_EQ(static_cast<unsigned char>(obesita.back()), 0x85U);
}

// For every whole weight and height from 1 to 999 the stored mass index is
// the double nearest to 10000 x weight / height^2, checked in exact integer
// arithmetic. Three roundings to 64 bits (height / 100, its square, the
// quotient) can move the quotient by about two units of its 64th bit, so
// where the exact value lies within 2^-62 (relative) of halfway between two
// doubles either neighbour is allowed; 790 / 993 is such a case (1.03e-19).
TEST(MassIndex, IsTheNearestDoubleForEveryWholeWeightAndHeight) {
  __extension__ typedef unsigned __int128 Wide;
  const auto distance = [](Wide a, Wide b) { return a > b ? a - b : b - a; };
  FormState form;
  form.fieldText[ageField] = " 30";
  int failures = 0;
  for (int height = 1; height <= 999 && failures < 10; ++height) {
    form.fieldText[heightField] = " " + std::to_string(height);
    for (int weight = 1; weight <= 999; ++weight) {
      form.fieldText[weightField] = " " + std::to_string(weight);
      recomputeIndices(form);
      int exponent = 0;
      const double fraction = std::frexp(form.massIndex, &exponent);
      const auto mantissa = static_cast<std::uint64_t>(std::ldexp(fraction, 53));
      const int scale = 54 - exponent;  // stored value x 2^scale = 2 x mantissa
      const Wide scaledExact = static_cast<Wide>(10000U * static_cast<unsigned>(weight)) << scale;
      const auto q = static_cast<Wide>(height * height);
      const Wide stored = Wide{2} * mantissa;
      const Wide lower = stored - (mantissa == (std::uint64_t{1} << 52) ? Wide{1} : Wide{2});
      const Wide upper = stored + 2;
      const Wide error = distance(stored * q, scaledExact);
      const Wide lowerError = distance(lower * q, scaledExact);
      const Wide upperError = distance(upper * q, scaledExact);
      if (error <= lowerError && error <= upperError) continue;
      // Not the nearest: the quotient must lie next to the halfway point.
      const Wide other = lowerError < upperError ? lower : upper;
      const long double offHalfway = static_cast<long double>(distance(2 * scaledExact, (stored + other) * q)) /
                                     static_cast<long double>(2 * scaledExact);
      if (offHalfway <= 0x1p-62L) continue;
      ++failures;
      ADD_FAILURE() << "weight " << weight << ", height " << height << ": stored " << form.massIndex;
    }
  }
}

}  // namespace
}  // namespace pesalibra
