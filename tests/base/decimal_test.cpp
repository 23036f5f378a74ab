// The decimal writer the renderer, the signal handlers and the exponent digits
// share, against hand-written digits at every change of length and against
// the C library.

#include <gtest/gtest.h>

#include <array>
#include <cinttypes>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "base/decimal.h"

namespace pesalibra {
namespace {

std::string written(std::uint64_t value) {
  std::array<char, maxDecimalLength + 1> buffer{};
  buffer.fill('#');
  const char* const end = writeDecimal(buffer.data(), value);
  EXPECT_EQ(buffer.at(static_cast<std::size_t>(end - buffer.data())), '#') << "nothing written past the end";
  EXPECT_EQ(end - buffer.data(), decimalLength(value));
  return std::string(buffer.data(), static_cast<std::size_t>(end - buffer.data()));
}

TEST(DecimalTest, WritesTheDigitsAtEachChangeOfLength) {
  EXPECT_EQ(written(0), "0");
  EXPECT_EQ(written(9), "9");
  EXPECT_EQ(written(10), "10");
  EXPECT_EQ(written(99), "99");
  EXPECT_EQ(written(100), "100");
  EXPECT_EQ(written(1049), "1049");
  EXPECT_EQ(written(4294967295U), "4294967295");
  EXPECT_EQ(written(UINT64_MAX), "18446744073709551615");
}

TEST(DecimalTest, AgreesWithTheCLibraryAcrossTheRange) {
  for (std::uint64_t value = 1; value < UINT64_MAX / 7; value = value * 7 + 3) {
    std::array<char, 32> expected{};
    std::snprintf(expected.data(), expected.size(), "%" PRIu64, value);
    EXPECT_EQ(written(value), expected.data());
  }
}

}  // namespace
}  // namespace pesalibra
