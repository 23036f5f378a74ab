// The exponent digits the picture formats and the number conversions share:
// at least two digits, as many as the magnitude needs beyond that.

#include <gtest/gtest.h>

#include <array>
#include <cinttypes>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "format/exponent_digits.h"

namespace pesalibra {
namespace {

std::string written(std::uint64_t magnitude) {
  std::array<char, maxExponentDigits + 1> buffer{};
  buffer.fill('#');
  const char* const end = writeExponentDigits(buffer.data(), magnitude);
  EXPECT_EQ(buffer.at(static_cast<std::size_t>(end - buffer.data())), '#') << "nothing written past the end";
  return std::string(buffer.data(), static_cast<std::size_t>(end - buffer.data()));
}

TEST(ExponentDigitsTest, TwoDigitsAtLeast) {
  EXPECT_EQ(written(0), "00");
  EXPECT_EQ(written(7), "07");
  EXPECT_EQ(written(10), "10");
  EXPECT_EQ(written(99), "99");
  EXPECT_EQ(written(100), "100");
  EXPECT_EQ(written(4951), "4951");
  EXPECT_EQ(written(UINT64_MAX), "18446744073709551615");
}

TEST(ExponentDigitsTest, AgreesWithTheCLibraryAcrossTheRange) {
  for (std::uint64_t magnitude = 1; magnitude < UINT64_MAX / 7; magnitude = magnitude * 7 + 3) {
    std::array<char, 32> expected{};
    std::snprintf(expected.data(), expected.size(), "%02" PRIu64, magnitude);
    EXPECT_EQ(written(magnitude), expected.data());
  }
}

}  // namespace
}  // namespace pesalibra
