// The mass index, the adjusted index and the verdict, to the last digit.

#include "form/indices.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <ostream>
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

void PrintTo(const PersonCase& c, std::ostream* out) {
  *out << c.name << " (sex '" << c.sex << "', age " << c.age << ", " << c.weight << " kg, " << c.height << " cm)";
}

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

// One edge of the verdict scale: the limit as the program compares it (a
// double; the Sottopeso limit is 23.3 in single precision, widened), the
// verdict on the limit's lower side and on its upper side. The lower chain
// compares with <, so the limit itself belongs above; the upper chain with >,
// so the limit belongs below.
struct BandEdge {
  const char* name;
  double limit;
  bool limitIsAbove;
  std::string_view lowerSide;
  std::string_view upperSide;
};

void PrintTo(const BandEdge& edge, std::ostream* out) { *out << edge.name << " (" << edge.limit << ")"; }

class VerdictEdge : public ::testing::TestWithParam<BandEdge> {};

// The limit and the doubles either side of it.
TEST_P(VerdictEdge, NeighboursFallOnEitherSide) {
  const BandEdge& edge = GetParam();
  EXPECT_EQ(verdictBand(below(edge.limit)), edge.lowerSide) << "just below " << edge.limit;
  EXPECT_EQ(verdictBand(edge.limit), edge.limitIsAbove ? edge.upperSide : edge.lowerSide) << "at " << edge.limit;
  EXPECT_EQ(verdictBand(above(edge.limit)), edge.upperSide) << "just above " << edge.limit;
}

constexpr std::string_view obesitaCronica = "Obesit\x85 cronica";

INSTANTIATE_TEST_SUITE_P(
    Edges, VerdictEdge,
    ::testing::Values(BandEdge{"At12", 12, true, "Pericolo di vita", "Anoressia cronica"},
                      BandEdge{"At14", 14, true, "Anoressia cronica", "Anoressia"},
                      BandEdge{"At15", 15, true, "Anoressia", "Tendenza anoressia"},
                      BandEdge{"At19", 19, true, "Tendenza anoressia", "Ipertiroidismo"},
                      BandEdge{"At21", 21, true, "Ipertiroidismo", "Eccessivo sottopeso"},
                      BandEdge{"At22_5", 22.5, true, "Eccessivo sottopeso", "Sottopeso"},
                      BandEdge{"At23_3Single", static_cast<double>(23.3F), true, "Sottopeso", "Leggermente sottopeso"},
                      BandEdge{"At23_5", 23.5, true, "Leggermente sottopeso", "Normale"},
                      BandEdge{"At26", 26, false, "Normale", "Leggermente sovrappeso"},
                      BandEdge{"At32", 32, false, "Leggermente sovrappeso", "Sovrappeso"},
                      BandEdge{"At36", 36, false, "Sovrappeso", "Eccessivo sovrappeso"},
                      BandEdge{"At41", 41, false, "Eccessivo sovrappeso", "Tendenza all'obesit\x85"},
                      BandEdge{"At44", 44, false, "Tendenza all'obesit\x85", "Obesit\x85"},
                      BandEdge{"At50", 50, false, "Obesit\x85", "Forte obesit\x85"},
                      BandEdge{"At62", 62, false, "Forte obesit\x85", obesitaCronica},
                      BandEdge{"At80", 80, false, obesitaCronica, "Pericolo di vita"}),
    [](const auto& test) { return std::string(test.param.name); });

TEST(VerdictBand, FarEndsAndTheSingleConstant) {
  EXPECT_EQ(verdictBand(0), "Pericolo di vita");
  EXPECT_EQ(verdictBand(-1), "Pericolo di vita");
  EXPECT_EQ(verdictBand(9990000), "Pericolo di vita");
  // The widened single 23.3 lies below the double 23.3, which is therefore
  // already "Leggermente sottopeso".
  EXPECT_LT(static_cast<double>(23.3F), 23.3);
  EXPECT_EQ(verdictBand(23.3), "Leggermente sottopeso");
  EXPECT_EQ(static_cast<double>(23.3F), 23.299999237060547);
  // The a-grave is the one code page 437 byte 0x85.
  const std::string_view obesita = verdictBand(45);
  ASSERT_EQ(obesita.size(), 7U);
  EXPECT_EQ(static_cast<unsigned char>(obesita.back()), 0x85U);
}

// The blanking rule: no verdict while the mass index or the age is 0, and
// nothing else blanks it.
struct BlankCase {
  const char* name;
  std::string age, weight, height;
  std::string_view verdict;
};

void PrintTo(const BlankCase& c, std::ostream* out) {
  *out << c.name << " (age '" << c.age << "', weight '" << c.weight << "', height '" << c.height << "')";
}

class Blanking : public ::testing::TestWithParam<BlankCase> {};

TEST_P(Blanking, VerdictIsBlankExactlyWhileIndexOrAgeIsZero) {
  const BlankCase& c = GetParam();
  FormState form;
  form.fieldText[ageField] = c.age;
  form.fieldText[weightField] = c.weight;
  form.fieldText[heightField] = c.height;
  recomputeIndices(form);
  EXPECT_EQ(form.verdict, c.verdict) << "mass index " << form.massIndex << ", adjusted " << form.adjustedIndex;
}

INSTANTIATE_TEST_SUITE_P(Cases, Blanking,
                         ::testing::Values(
                             // An age typed first, while weight and height (so the index) are still 0.
                             BlankCase{"AgeTypedIndexStillZero", " 30", "", "", ""},
                             BlankCase{"AgeOneIndexStillZero", " 1", "", "", ""},
                             BlankCase{"AgeAndWeightOnly", " 30", " 70", "", ""},
                             // The index shown and the age 0 or not yet typed.
                             BlankCase{"IndexShownAgeZero", " 0", " 70", " 170", ""},
                             BlankCase{"IndexShownAgeEmpty", "", " 70", " 170", ""},
                             // Neither is 0: a verdict, even for an index of exactly 1 and age 1.
                             BlankCase{"IndexOneAgeThirty", " 30", " 1", " 100", "Pericolo di vita"},
                             BlankCase{"IndexShownAgeOne", " 1", " 70", " 170", "Eccessivo sovrappeso"}),
                         [](const auto& test) { return std::string(test.param.name); });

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
