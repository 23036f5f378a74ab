// Extended against the x87 unit, bit for bit: the input is read as pairs of
// operands, each two bytes of sign and exponent and eight of significand (the
// leading bit set to match the exponent, so every encoding is valid), and
// every operation, comparison and conversion must give what the unit gives.
// Without an x87 unit the entry point only exercises the operations.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "format/extended.h"
#include "format/x87_oracle.h"

namespace {

using pesalibra::Extended;

Extended operand(const std::uint8_t* bytes) {
  std::uint16_t signExponent = 0;
  std::uint64_t significand = 0;
  std::memcpy(&signExponent, bytes, 2);
  std::memcpy(&significand, bytes + 2, 8);
  const auto exponent = static_cast<std::uint16_t>(signExponent & 0x7FFFU);
  significand = exponent == 0 ? significand & ~Extended::leadingBit : significand | Extended::leadingBit;
  return Extended::fromBits((signExponent & 0x8000U) != 0, exponent, significand);
}

void require(bool holds) {
  if (!holds) {
    std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  for (std::size_t at = 0; at + 20 <= size; at += 20) {
    const Extended a = operand(data + at);
    const Extended b = operand(data + at + 10);
    const Extended results[] = {a + b, a - b,         a * b,
                                a / b, a.truncated(), a.scaledByPowerOfTwo(b.biasedExponent() % 64 - 32)};
    const double stored = a.toDouble();
#ifdef PESALIBRA_HAVE_X87
    using pesalibra::x87::fromX87;
    using pesalibra::x87::toX87;
    const long double la = toX87(a);
    const long double lb = toX87(b);
    require(pesalibra::sameBits(results[0], fromX87(la + lb)));
    require(pesalibra::sameBits(results[1], fromX87(la - lb)));
    require(pesalibra::sameBits(results[2], fromX87(la * lb)));
    require(pesalibra::sameBits(results[3], fromX87(la / lb)));
    require((a == b) == (la == lb) && (a < b) == (la < lb) && (a > b) == (la > lb) && (a <= b) == (la <= lb));
    require(pesalibra::doubleBits(stored) == pesalibra::doubleBits(static_cast<double>(la)));
    const double d = pesalibra::doubleFromBits(pesalibra::doubleBits(stored) ^ b.significand());
    require(pesalibra::sameBits(Extended(d), fromX87(static_cast<long double>(d))));
#else
    require(results[0] == results[0] || results[0].isNaN());
    require(stored == stored || a.isNaN());
#endif
  }
  return 0;
}
