#pragma once
// The x87 unit as a test oracle for Extended. On x86 a long double is the x87
// extended format, and its arithmetic rounds to 64 bits, to nearest, ties to
// even: the arithmetic Extended computes in software. Elsewhere the oracle is
// absent and the tests that need it skip.

#include <cfloat>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "format/extended.h"
#include "support/hex.h"

#if (defined(__x86_64__) || defined(__i386__)) && LDBL_MANT_DIG == 64
#define PESALIBRA_HAVE_X87 1

namespace pesalibra::x87 {

inline long double toX87(Extended x) {
  unsigned char bytes[sizeof(long double)] = {};
  const std::uint64_t significand = x.significand();
  const auto signExponent = static_cast<std::uint16_t>((x.negative() ? 0x8000U : 0U) | x.biasedExponent());
  std::memcpy(bytes, &significand, 8);
  std::memcpy(bytes + 8, &signExponent, 2);
  long double value = 0;
  std::memcpy(&value, bytes, sizeof value);
  return value;
}

inline Extended fromX87(long double value) {
  unsigned char bytes[sizeof(long double)] = {};
  std::memcpy(bytes, &value, sizeof value);
  std::uint64_t significand = 0;
  std::uint16_t signExponent = 0;
  std::memcpy(&significand, bytes, 8);
  std::memcpy(&signExponent, bytes + 8, 2);
  return Extended::fromBits((signExponent & 0x8000U) != 0, static_cast<std::uint16_t>(signExponent & 0x7FFFU),
                            significand);
}

}  // namespace pesalibra::x87
#endif

namespace pesalibra {

// Bit-for-bit equality: the same sign, exponent and significand.
inline bool sameBits(Extended a, Extended b) {
  return a.negative() == b.negative() && a.biasedExponent() == b.biasedExponent() && a.significand() == b.significand();
}

// The fields in hex: "+3FFF:8000000000000000" is 1.
inline std::string hexOf(Extended x) {
  return (x.negative() ? "-" : "+") + testing::hexNumber(x.biasedExponent(), 4) + ":" +
         testing::hexNumber(x.significand(), 16);
}

}  // namespace pesalibra

#include <ostream>

namespace pesalibra {
// gtest prints an Extended by its fields.
inline void PrintTo(Extended x, std::ostream* os) { *os << hexOf(x); }
}  // namespace pesalibra
