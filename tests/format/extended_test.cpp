#include "format/extended.h"

#include <gtest/gtest.h>

#include <cfloat>

namespace pesalibra {
namespace {

TEST(Extended, SignificandHas64Bits) {
  const Extended one(1);
  EXPECT_NE((one + Extended::fromLongDouble(0x1p-63L)).value(), 1.0L);
  // Half a unit in the 64th bit is a tie and goes to the even neighbour, 1.
  EXPECT_EQ((one + Extended::fromLongDouble(0x1p-64L)).value(), 1.0L);
  EXPECT_EQ((Extended::fromLongDouble(1.0L + 0x1p-63L) + Extended::fromLongDouble(0x1p-64L)).value(), 1.0L + 0x1p-62L);
}

TEST(Extended, WideningIsExact) {
  EXPECT_EQ(Extended(0.1).toDouble(), 0.1);
  EXPECT_EQ(Extended(DBL_MAX).toDouble(), DBL_MAX);
  EXPECT_EQ(Extended(-32768).value(), -32768.0L);
}

// 72 / 1.6^2 with 1.6 formed as 160 / 100: the 64-bit quotient stores as
// exactly 28.125, where double arithmetic throughout loses it.
TEST(Extended, MassIndexKeepsItsDigits) {
  struct Case {
    int weight;
    int height;
    double extended;
    double doubleOnly;
  };
  const Case cases[] = {
      {72, 160, 28.125, 28.124999999999993},
      {24, 160, 9.375, 9.374999999999998},
      {56, 160, 21.875, 21.874999999999996},
      {70, 170, 24.22145328719723, 24.221453287197235},
  };
  for (const Case& c : cases) {
    const Extended metres = Extended(c.height) / Extended(100);
    EXPECT_EQ((Extended(c.weight) / (metres * metres)).toDouble(), c.extended) << c.weight << "/" << c.height;
    volatile double height = c.height;  // keeps the double expression in double
    const double metresInDouble = height / 100.0;
    EXPECT_EQ(c.weight / (metresInDouble * metresInDouble), c.doubleOnly) << c.weight << "/" << c.height;
  }
}

// toDouble rounds once, to nearest with ties to even.
TEST(Extended, RoundingToDouble) {
  struct Case {
    long double value;
    double stored;
  };
  const Case cases[] = {
      {1.0L + 0x1p-53L, 1.0},                       // tie, even below
      {1.0L + 0x1p-52L + 0x1p-53L, 1.0 + 0x1p-51},  // tie, even above
      {1.0L + 0x1p-53L + 0x1p-63L, 1.0 + 0x1p-52},  // just past the tie
      {-(1.0L + 0x1p-53L + 0x1p-63L), -(1.0 + 0x1p-52)},
      {0x1.fffffffffffff7p1023L, DBL_MAX},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Extended::fromLongDouble(c.value).toDouble(), c.stored);
  }
}

TEST(Extended, Comparisons) {
  EXPECT_LT(Extended(1), Extended(2));
  EXPECT_EQ(Extended(0.5), Extended(1) / Extended(2));
  EXPECT_EQ(-Extended(3), Extended(-3));
  EXPECT_GT(Extended::fromLongDouble(1.0L + 0x1p-63L), Extended(1));
}

}  // namespace
}  // namespace pesalibra
