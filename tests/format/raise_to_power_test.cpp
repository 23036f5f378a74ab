// raiseToPower: the special operands, the errors and the whole exponents
// that multiply. Its accuracy against MPFR: power_accuracy_test.

#include "format/raise_to_power.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cstdint>
#include <limits>

#include "format/error_of.h"
#include "format/extended.h"
#include "format/run_time_error.h"

namespace pesalibra {
namespace {

using testing::errorOf;

Extended power(double base, double exponent) { return raiseToPower(Extended(base), Extended(exponent)); }

TEST(RaiseToPower, SpecialCases) {
  struct Case {
    double base;
    double exponent;
    Extended result;
  };
  const Extended tenTo27 = Extended(std::uint64_t{1000000000000000000}) * Extended(1000000000);  // exact
  const Case cases[] = {
      {0.0, 0.0, Extended(1)},
      {-7.5, 0.0, Extended(1)},
      {1e300, 0.0, Extended(1)},
      {0.0, 3.0, Extended(0)},
      {0.0, 0.5, Extended(0)},
      {-2.0, 3.0, Extended(-8)},
      {-2.0, 2.0, Extended(4)},
      {-0.5, -3.0, Extended(-8)},
      {-1.0, 1e10, Extended(1)},
      {-1.0, 1e10 + 1, Extended(-1)},
      {-1.0, 0x1p70, Extended(1)},  // every whole number from 2^64 on is even
      {2.0, -3.0, Extended(0.125)},
      {1.0, 1e300, Extended(1)},
      {10.0, 27.0, tenTo27},  // 10^27 has 63 significant bits
      {2.0, 1023.0, Extended(0x1p1023)},
      {2.0, -1074.0, Extended(0x1p-1074)},
      {2.0, -1076.0, Extended(0)},  // stores as 0: becomes 0
      {10.0, -400.0, Extended(0)},
      {0.5, 5000.0, Extended(0)},
      {4.0, 0.5, Extended(2)},
      {0.0625, -0.25, Extended(2)},
      {1e300, -1e300, Extended(0)},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(power(c.base, c.exponent), c.result) << c.base << " ^ " << c.exponent;
  }
}

TEST(RaiseToPower, Errors) {
  struct Case {
    double base;
    double exponent;
    int error;
  };
  const Case cases[] = {
      {-8.0, 1.0 / 3.0, errorIllegalFunctionCall},
      {-2.0, 0.5, errorIllegalFunctionCall},
      {-2.0, std::numeric_limits<double>::infinity(), errorIllegalFunctionCall},
      {0.0, -1.0, errorIllegalFunctionCall},
      {0.0, -0.5, errorIllegalFunctionCall},
      {2.0, 1024.0, errorOverflow},
      {-2.0, 1025.0, errorOverflow},
      {10.0, 309.0, errorOverflow},
      {10.0, 4000.0, errorOverflow},  // finite in the 64-bit format, beyond a double
      {10.0, 5000.0, errorOverflow},
      {1.5, 1e6, errorOverflow},
      {DBL_MAX, 2.0, errorOverflow},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(errorOf([&] { power(c.base, c.exponent); }), c.error) << c.base << " ^ " << c.exponent;
  }
  const SourceLocation here = SourceLocation::current();
  try {
    raiseToPower(Extended(0.0), Extended(-1.0), here);
    FAIL() << "no error";
  } catch (const RunTimeError& error) {
    EXPECT_EQ(error.where(), ErrorLocation::at(here));
  }
}

TEST(RaiseToPower, WholeExponentsMultiply) {
  // The form's square of a height: 160 / 100 formed in the 64-bit format, then
  // squared by one multiplication, the exact square rounded once.
  const Extended metres = Extended(160) / Extended(100);
  EXPECT_EQ(raiseToPower(metres, Extended(2)), metres * metres);
  EXPECT_EQ(power(1.6, 2.0), Extended(1.6) * Extended(1.6));
  EXPECT_EQ(power(1.6, -2.0), Extended(1) / (Extended(1.6) * Extended(1.6)));
  EXPECT_EQ(power(3.0, 40.0), Extended(std::uint64_t{12157665459056928801ULL}));  // 3^40 < 2^64, exact
}

}  // namespace
}  // namespace pesalibra
