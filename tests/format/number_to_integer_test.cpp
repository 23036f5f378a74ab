// numberToInteger rounds to nearest, ties to even, within 16 bits;
// integerToNumber gives the value back exactly.

#include "format/number_to_integer.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

#include "format/error_of.h"
#include "format/run_time_error.h"

namespace pesalibra {
namespace {

using testing::errorOf;

TEST(NumberToInteger, NearestTiesToEven) {
  struct Case {
    double x;
    int whole;
  };
  // The ends of the range differ: -32768.5 is a tie whose even neighbour, -32768, still fits,
  // while the tie 32767.5 goes to 32768 and so belongs with the failing values below.
  const Case cases[] = {
      {0.0, 0},           {1.0, 1},           {2.0, 2},       {3.0, 3},   {4.0, 4},         {5.0, 5},
      {0.5, 0},           {1.5, 2},           {2.5, 2},       {3.5, 4},   {-0.5, 0},        {-1.5, -2},
      {-2.5, -2},         {2.4999999, 2},     {2.5000001, 3}, {-0.0, 0},  {32767.0, 32767}, {32767.4, 32767},
      {-32768.0, -32768}, {-32768.5, -32768}, {0.125, 0},     {1.375, 1},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(numberToInteger(c.x), c.whole) << c.x;
  }
  // The limit applies to the rounded result: -32768.6 becomes -32769 and must overflow. NaN and
  // infinity raise the same error number.
  for (double x : {32767.5, 32768.0, -32768.6, -32769.0, 1e10, std::numeric_limits<double>::quiet_NaN(),
                   std::numeric_limits<double>::infinity()}) {
    EXPECT_EQ(errorOf([&] { numberToInteger(x); }), errorOverflow) << x;
  }
}

TEST(IntegerToNumber, Exact) {
  // Both ends of the 16-bit range are included; a double holds each such integer exactly, so the
  // comparison needs no tolerance.
  for (int i : {-32768, -1, 0, 1, 5, 32767}) {
    EXPECT_EQ(integerToNumber(static_cast<std::int16_t>(i)), static_cast<double>(i));
  }
}

}  // namespace
}  // namespace pesalibra
