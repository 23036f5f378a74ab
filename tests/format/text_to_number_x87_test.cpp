// textToNumber against the same reading computed by the x87 unit: the digit
// integer times (or divided by) the power of ten rounded once to 64 bits (the
// C library's strtold, which rounds correctly), then stored as a double. This
// checks the table of powers of ten built at compile time along with the
// arithmetic, over every exponent the table covers, and the table itself.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <random>
#include <string>

#include "format/powers_of_ten.h"
#include "format/text_to_number.h"
#include "format/x87_oracle.h"

namespace pesalibra {
namespace {

#ifdef PESALIBRA_HAVE_X87
long double powerOfTen(int n) { return std::strtold(("1e" + std::to_string(n)).c_str(), nullptr); }

TEST(TextToNumberAgainstX87, DigitsTimesEveryPowerOfTen) {
  std::mt19937_64 random(21);
  const long double threshold = x87::toX87(Extended(0x1.fffffffffffffp1023) + Extended(0x1p970));
  int differences = 0;
  for (int power = -359; power <= 359; ++power) {
    const long double scale = powerOfTen(power < 0 ? -power : power);
    for (int i = 0; i < 40; ++i) {
      const int length = 1 + static_cast<int>(random() % 18);
      std::string digits(1, static_cast<char>('1' + random() % 9));
      for (int k = 1; k < length; ++k) {
        digits.push_back(static_cast<char>('0' + random() % 10));
      }
      const auto integer = static_cast<long double>(std::strtoull(digits.c_str(), nullptr, 10));
      const long double exact = power < 0 ? integer / scale : integer * scale;
      const std::string text = digits + "E" + std::to_string(power);
      if (exact >= threshold) {
        EXPECT_THROW(textToNumber(text), RunTimeError) << text;
        continue;
      }
      if (textToNumber(text) != static_cast<double>(exact) && ++differences <= 5) {
        ADD_FAILURE() << text;
      }
    }
  }
  EXPECT_EQ(differences, 0);
}

// The table itself: every entry is the C library's rounding of its power.
TEST(TextToNumberAgainstX87, EveryPowerOfTenOfTheTable) {
  for (int n = 0; n < powerOfTenCount; ++n) {
    EXPECT_EQ(powersOfTen[static_cast<std::size_t>(n)], x87::fromX87(powerOfTen(n))) << "10^" << n;
  }
}
#else
TEST(TextToNumberAgainstX87, DigitsTimesEveryPowerOfTen) { GTEST_SKIP() << "no x87 unit on this platform"; }
TEST(TextToNumberAgainstX87, EveryPowerOfTenOfTheTable) { GTEST_SKIP() << "no x87 unit on this platform"; }
#endif

}  // namespace
}  // namespace pesalibra
